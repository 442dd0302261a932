# The embedded and web-page metadata vocabularies (citation meta tags, Dublin
# Core, Wolters Kluwer, PRISM, OpenURL, Open Graph, NCBI), XMP packets and
# COinS strings put onto publications.
set(AREA_SOURCES
  ZRMetadataParsing.cpp)
set(AREA_TESTS
  ZRMetadataParsingTest.cpp)
set(AREA_TEST_LIBS SQLite::SQLite3)
