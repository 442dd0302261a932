# The library store: opening and closing a library database, change capture
# (SQL functions, triggers, revisions) and schema migrations.
set(AREA_SOURCES
  ZRSimpleLibraryStoreCoordinator.cpp
  ZRSimpleLibraryStoreCoordinatorCapture.cpp
  ZRSimpleLibraryStoreCoordinatorMigrations.cpp)
set(AREA_TESTS
  ZRSimpleLibraryStoreCoordinatorTest.cpp
  ZRChangeCaptureTest.cpp
  ZRMigrationsTest.cpp)
set(AREA_TEST_LIBS SQLite::SQLite3 mergeloom_engine)
