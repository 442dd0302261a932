# The PDF and media importers: a publication and a file record from a PDF's producer,
# document information, XMP packet and DOIs, with fallbacks for title, date
# and pages.
set(AREA_SOURCES
  ZRImporterPDF.cpp)
set(AREA_TESTS
  ZRImportOperationPDFTest.cpp
  ZRImportOperationMediaTest.cpp
  PDFInformationPeerTest.cpp
  PDFReadingBoundsTest.cpp)
# The tests write PDFs with qpdf.
set(AREA_TEST_LIBS PkgConfig::QPDF SQLite::SQLite3)
