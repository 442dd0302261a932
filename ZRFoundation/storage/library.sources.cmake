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
# Revisions are written with the merge engine's statement builder. The
# framework's target is made after every fragment has been read, so the link is
# added once this folder's CMakeLists has run.
if(TARGET mergeloom_engine)
  cmake_language(DEFER CALL target_link_libraries ZRFoundation PRIVATE mergeloom_engine)
endif()
