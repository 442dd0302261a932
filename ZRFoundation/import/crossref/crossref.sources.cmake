# CrossRef unixref records into publications: the record mapping and the
# readings of CrossRef's contributor and date elements.
set(AREA_SOURCES
  ZRCrossRefRecordParsing.cpp)
set(AREA_TESTS
  ZRCrossRefRecordParsingTest.cpp)
set(AREA_TEST_LIBS SQLite::SQLite3)
