# The sync engine: the process-wide engine object with its state, timer and
# status, its settings, the remote library layout and the revision stores.
set(AREA_SOURCES
  ZRRevisionStore.cpp)
set(AREA_TESTS
  ZRRevisionStoreTest.cpp)
