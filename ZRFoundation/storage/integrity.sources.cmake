# Integrity checks of database files, the rebuild of damaged ones (plain and
# zipped) through the sqlite3 tool's dump and load, and the library's rebuild
# of its local database and of the zipped databases in its shared folder.
set(AREA_SOURCES
  ZRLibraryRebuilding.cpp
  ZRRoundTripDump.cpp
  ZRSQLiteDatabaseIntegrity.cpp)
set(AREA_TESTS
  ZRLibraryRebuildingTest.cpp
  ZRRoundTripDumpTest.cpp
  ZRSQLiteIntegrityTest.cpp)
set(AREA_TEST_LIBS SQLite::SQLite3)
