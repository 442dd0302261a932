# The stored-object base that row loading fills (one row as a property map), the
# helpers the entity classes share, and the scripting access to stored objects.
set(AREA_SOURCES
  ZRManagedObject.cpp
  ZRManagedObjectClass.cpp
  ModelSupport.cpp
  EntitySupport.cpp
  ManagedObjectScripting.cpp)
set(AREA_TESTS
  ManagedObjectScriptingTest.cpp)
