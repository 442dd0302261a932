# The attached-file record: its columns, MIME tests, location and missing
# state, checksums and owner, its view settings and page rotations, and its
# access to its annotations.
set(AREA_SOURCES
  ZRAttachedFileLocator.cpp
  ZRPDF.cpp
  ZRPDFViewSettings.cpp
  ZRPDFAnnotations.cpp)
set(AREA_TESTS
  FileRecordTestSupport.cpp
  ZRPDFTest.cpp
  ZRPDFViewSettingsTest.cpp
  ZRPDFAnnotationsTest.cpp)
# The tests write PDFs with qpdf, as another program would.
set(AREA_TEST_LIBS PkgConfig::QPDF SQLite::SQLite3)
