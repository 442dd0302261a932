# One notification for a batch of deleted rows, delivered to the observers of
# single deletions once per object.
set(AREA_SOURCES
  ZRBatchDeletionNotification.cpp)
set(AREA_TESTS
  ZRBatchDeletionNotificationTest.cpp)
