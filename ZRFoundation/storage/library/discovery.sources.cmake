# Finding the libraries on this machine (the search for shared library
# folders, the local library databases) and watching the one in use.
set(AREA_SOURCES
  ZRLibraryDiscovery.cpp)
set(AREA_TESTS
  ZRLibraryDiscoveryTest.cpp)
set(AREA_TEST_LIBS SQLite::SQLite3)
