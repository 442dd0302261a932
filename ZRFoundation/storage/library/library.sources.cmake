# The library store: opening and closing a library database, change capture
# (SQL functions, triggers, revisions), schema migrations, the replay of merged
# changes, the deferred-write pass and transient access; the two shared library
# stores of the process.
set(AREA_SOURCES
  ZRLibraryStoreCoordinator.cpp
  ZRSimpleLibraryStoreCoordinator.cpp
  ZRSimpleLibraryStoreCoordinatorCapture.cpp
  ZRSimpleLibraryStoreCoordinatorMigrations.cpp
  ZRSimpleLibraryStoreCoordinatorReplay.cpp
  ZRSimpleLibraryStoreCoordinatorTransient.cpp)
set(AREA_TESTS
  ZRSimpleLibraryStoreCoordinatorTest.cpp
  ZRChangeCaptureTest.cpp
  ZRMigrationsTest.cpp
  ZRLibraryStoreCoordinatorTest.cpp
  ZRDeferredObjectWritesTest.cpp
  ZRTransientDatabaseAccessTest.cpp
  ZRChangeReplayTest.cpp)
set(AREA_TEST_LIBS SQLite::SQLite3 mergeloom_engine)
