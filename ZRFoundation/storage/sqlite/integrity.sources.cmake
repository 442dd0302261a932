# Integrity checks of database files and the rebuild of damaged ones (plain and
# zipped) through the sqlite3 tool's dump and load.
set(AREA_SOURCES
  ZRRoundTripDump.cpp
  ZRSQLiteDatabaseIntegrity.cpp)
set(AREA_TESTS
  ZRRoundTripDumpTest.cpp
  ZRSQLiteIntegrityTest.cpp)
set(AREA_TEST_LIBS SQLite::SQLite3)
