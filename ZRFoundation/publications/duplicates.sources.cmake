# Duplicate detection: publications and containers already in the library.
set(AREA_SOURCES
  ZRPublicationsControllerDuplicates.cpp)
set(AREA_TESTS
  DuplicatesTest.cpp)
set(AREA_TEST_LIBS SQLite::SQLite3)
