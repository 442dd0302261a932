# The SQLite connection layer: connection, prepared statements, result sets
# (rows as maps and as stored objects), schema and row operations, and copies
# of a database file with its write-ahead log.
set(AREA_SOURCES
  ZRSQLiteDatabase.cpp
  ZRSQLiteDatabaseExtras.cpp
  ZRSQLiteFiles.cpp
  ZRSQLiteManagedObjectResultSet.cpp
  ZRSQLiteResultSet.cpp
  ZRSQLiteStatement.cpp
  ZRSQLiteValues.cpp)
set(AREA_TESTS
  SQLiteCommandLineTest.cpp
  ZRSQLiteDatabaseExtrasTest.cpp
  ZRSQLiteDatabaseTest.cpp
  ZRSQLiteFilesTest.cpp
  ZRSQLiteManagedObjectResultSetTest.cpp
  ZRSQLiteResultSetTest.cpp
  ZRSQLiteStatementTest.cpp)
