# The entity-controller base with its identity map of live objects, lookups,
# deletion and the deferred-write pass.
set(AREA_SOURCES
  ZRManagedObjectsController.cpp)
set(AREA_TESTS
  ZRManagedObjectsControllerTest.cpp)
set(AREA_TEST_LIBS SQLite::SQLite3)
