# The stored-object base that row loading fills (its columns in slots by index), the
# helpers the entity classes share, and the scripting access to stored objects.
set(AREA_SOURCES
  ZRManagedObject.cpp
  ZRManagedObjectClass.cpp
  ModelSupport.cpp
  EntitySupport.cpp
  ManagedObjectScripting.cpp)
set(AREA_TESTS
  ManagedObjectScriptingTest.cpp
  ZRColumnSlotsTest.cpp)
