# The batch-loading array of stored objects.
set(AREA_SOURCES
  ZRFetchingArray.cpp)
set(AREA_TESTS
  ZRFetchingArrayTest.cpp)
