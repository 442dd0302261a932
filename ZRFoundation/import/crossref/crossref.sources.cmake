# CrossRef unixref records into publications: the record mapping, the
# readings of CrossRef's contributor and date elements, and the importer of
# a text holding a DOI.
set(AREA_SOURCES
  ZRCrossRefRecordParsing.cpp
  ZRImporterCrossRef.cpp)
set(AREA_TESTS
  ZRCrossRefRecordParsingTest.cpp
  ZRImporterCrossRefTest.cpp)
set(AREA_TEST_LIBS SQLite::SQLite3 http_test_server)
