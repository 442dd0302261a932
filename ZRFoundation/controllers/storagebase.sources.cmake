# The entity-controller base with its identity map of live objects.
set(AREA_SOURCES
  ZRManagedObjectsController.cpp)
set(AREA_TESTS)
