# The import's store on a library: the publications controller stores what
# the importers read.
set(AREA_SOURCES
  ZRLibraryImportStore.cpp)
set(AREA_TESTS
  LibraryImportTest.cpp)
set(AREA_TEST_LIBS SQLite::SQLite3)
