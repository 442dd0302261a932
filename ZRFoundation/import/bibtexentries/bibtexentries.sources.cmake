# BibTeX entries into publications: the entry mapping, the file links other
# reference managers write, and the BibTeX importer.
set(AREA_SOURCES
  ZRBibTeXRecordParsing.cpp
  ZRBibTeXFileLinks.cpp
  ZRImporterBibTeX.cpp)
set(AREA_TESTS
  ../../model/files/FileRecordTestSupport.cpp
  ZRBibTeXRecordParsingTest.cpp
  ZRBibTeXFileLinksTest.cpp
  ZRImporterBibTeXTest.cpp
  BibTeXImportPeerTest.cpp)
# The tests write PDFs with qpdf.
set(AREA_TEST_LIBS PkgConfig::QPDF SQLite::SQLite3)
