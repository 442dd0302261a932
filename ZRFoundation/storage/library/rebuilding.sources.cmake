# The library's rebuild of its local database and of the zipped databases in
# its shared folder.
set(AREA_SOURCES
  ZRLibraryRebuilding.cpp)
set(AREA_TESTS
  ZRLibraryRebuildingTest.cpp)
set(AREA_TEST_LIBS SQLite::SQLite3)
