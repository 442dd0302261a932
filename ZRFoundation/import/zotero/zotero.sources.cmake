# The Zotero library importer and its sign-in.
set(AREA_SOURCES
  ZRZoteroAuthenticationController.cpp
  ZRImporterZotero.cpp)
set(AREA_TESTS
  ZRImporterZoteroTest.cpp)
set(AREA_TEST_LIBS http_test_server SQLite::SQLite3)
