# The library manager: opening, closing, resetting, deleting and re-identifying
# the library, its name and global id, and bringing a machine to a working
# library with its folder tree.
set(AREA_SOURCES
  ZRLibraryManager.cpp
  ZRLibraryManagerCreation.cpp)
set(AREA_TESTS
  ZRLibraryManagerTest.cpp
  ZRLibraryCreationTest.cpp
  LibraryEndToEndTest.cpp)
set(AREA_TEST_LIBS SQLite::SQLite3)
