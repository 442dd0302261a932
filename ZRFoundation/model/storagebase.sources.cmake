# The stored-object base that row loading fills: one row as a property map.
set(AREA_SOURCES
  ZRManagedObject.cpp
  ZRManagedObjectClass.cpp)
set(AREA_TESTS)
