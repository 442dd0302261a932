# The entity-controller base with its identity map of live objects, lookups
# (by criterion, SQL, uuid, row id and sync event), persistent copies,
# deletion and the deferred-write pass.
set(AREA_SOURCES
  ZRManagedObjectMap.cpp
  ZRManagedObjectsController.cpp
  ZRManagedObjectsControllerSyncEvents.cpp)
set(AREA_TESTS
  ZRManagedObjectMapTest.cpp
  ZRManagedObjectsControllerTest.cpp)
set(AREA_TEST_LIBS SQLite::SQLite3)
