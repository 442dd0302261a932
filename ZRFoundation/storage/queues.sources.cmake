# The local store coordinators (queue events, publication styles) and the
# operation-queue controller that persists, restores and retries background work.
set(AREA_SOURCES
  ZRPersistentLocalStoreCoordinator.cpp
  ZRPersistentQueueEventStoreCoordinator.cpp
  ZRPersistentPublicationStyleStoreCoordinator.cpp
  ZROperationQueueController.cpp)
set(AREA_TESTS
  ZRPersistentLocalStoreCoordinatorTest.cpp
  ZROperationQueueControllerTest.cpp
  QueueRestartTest.cpp)
