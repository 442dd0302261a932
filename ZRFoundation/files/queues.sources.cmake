# Queue-event records: the entity controller of the persisted background work.
set(AREA_SOURCES
  ZRQueueController.cpp)
set(AREA_TESTS
  ZRQueueControllerTest.cpp)
set(AREA_TEST_LIBS SQLite::SQLite3)
