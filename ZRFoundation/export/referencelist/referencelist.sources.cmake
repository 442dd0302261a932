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
  ZRReferenceListExportTest.cpp)
