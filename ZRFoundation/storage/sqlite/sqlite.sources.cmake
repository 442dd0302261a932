# The SQLite connection layer: connection, prepared statements, result sets
# (rows as maps and as stored objects), schema and row operations.
set(AREA_SOURCES
  ZRSQLiteDatabase.cpp
  ZRSQLiteDatabaseExtras.cpp
  ZRSQLiteManagedObjectResultSet.cpp
  ZRSQLiteResultSet.cpp
  ZRSQLiteStatement.cpp
  ZRSQLiteValues.cpp)
set(AREA_TESTS
  SQLiteCommandLineTest.cpp
  ZRSQLiteDatabaseExtrasTest.cpp
  ZRSQLiteDatabaseTest.cpp
  ZRSQLiteManagedObjectResultSetTest.cpp
  ZRSQLiteResultSetTest.cpp
  ZRSQLiteStatementTest.cpp)
