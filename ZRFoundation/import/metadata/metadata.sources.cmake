# The embedded and web-page metadata vocabularies (citation meta tags, Dublin
# Core, Wolters Kluwer, PRISM, OpenURL, Open Graph, NCBI), XMP packets and
# COinS strings put onto publications.
set(AREA_SOURCES
  ZRMetadataParsing.cpp
  ZRPDFMetadataParsing.cpp)
set(AREA_TESTS
  ../../model/annotations/AnnotationTestSupport.cpp
  ZRMetadataParsingTest.cpp
  ZRPDFMetadataParsingTest.cpp)
# The tests write PDFs with qpdf.
set(AREA_TEST_LIBS PkgConfig::QPDF SQLite::SQLite3)
