# The local store coordinators: queue events and publication styles.
set(AREA_SOURCES
  ZRPersistentLocalStoreCoordinator.cpp
  ZRPersistentQueueEventStoreCoordinator.cpp
  ZRPersistentPublicationStyleStoreCoordinator.cpp)
set(AREA_TESTS
  ZRPersistentLocalStoreCoordinatorTest.cpp)
