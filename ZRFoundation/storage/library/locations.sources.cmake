# Where a library lies: its file and folder names, the two roots kept in the
# user defaults, checkpoints and the database of a library folder, the
# sync-session folder, and the identifying properties of a database file.
set(AREA_SOURCES
  ZRLibraryCheckpoints.cpp
  ZRLibraryLocations.cpp
  ZRLibraryProperties.cpp)
set(AREA_TESTS
  ZRLibraryCheckpointsTest.cpp
  ZRLibraryLocationsTest.cpp
  ZRLibraryPropertiesTest.cpp)
set(AREA_TEST_LIBS SQLite::SQLite3)
