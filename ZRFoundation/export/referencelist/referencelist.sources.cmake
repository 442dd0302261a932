# The reference-list and notes exporters: a bibliography in a CSL style, and
# each publication's reference with its notes and annotations, written as an
# HTML page, PDF (laid out without a window), plain text, RTF of our own
# writing, or RTF under the Word document name.
set(AREA_SOURCES
  ZRStyledDocumentWriter.cpp
  ZRExportOperationStyledDocument.cpp
  ZRExporterStyledDocument.cpp
  ZRExporterReferenceList.cpp
  ZRExporterNotes.cpp)
set(AREA_TESTS
  ZRReferenceListExportTest.cpp
  PandocBibliographyTest.cpp)

# The PDF form needs a graphical application, which the shared test main does
# not make: its check (against poppler-utils) is a program of its own.
add_executable(referencelist_pdf_tests ${PROJECT_SOURCE_DIR}/tests/export/referencelist/ReferenceListPDFTest.cpp)
target_link_libraries(referencelist_pdf_tests PRIVATE ZRFoundation GTest::gtest Qt6::Gui)
enable_testing()
add_test(NAME referencelist_pdf COMMAND referencelist_pdf_tests)
