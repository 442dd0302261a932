# The operation-queue controller that persists, restores and retries background work.
set(AREA_SOURCES
  ZROperationQueueController.cpp)
set(AREA_TESTS
  ZROperationQueueControllerTest.cpp
  QueueRestartTest.cpp)
