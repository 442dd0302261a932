# The stored object's representations, outside identifiers and pasteboard
# form, and the event entities.
set(AREA_SOURCES
  ZRManagedObjectRepresentations.cpp
  ZRManagedObjectSyncEvents.cpp
  ZRManagedObjectPasteboard.cpp
  ZREvent.cpp
  ZRQueueEvent.cpp
  ZRSyncEvent.cpp
  ZRUsageEvent.cpp)
set(AREA_TESTS
  ZRManagedObjectTest.cpp
  ZRManagedObjectRepresentationTest.cpp
  ZRManagedObjectSyncEventsTest.cpp
  ZREventTest.cpp)
set(AREA_TEST_LIBS SQLite::SQLite3)
