# The BibTeX exporter: the entry text (types, field lists, months, cuts and
# escapes), the field values of a publication, and the exporter plug-in.
set(AREA_SOURCES
  ZRBibTeXPreamble.cpp
  ZRBibTeXWriter.cpp
  ZRExportOperationBibTeX.cpp
  ZRExporterBibTeX.cpp)
set(AREA_TESTS
  ZRBibTeXWriterTest.cpp
  ZRExportOperationBibTeXTest.cpp
  ZRExporterBibTeXPeerTest.cpp)
