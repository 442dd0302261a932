# Background operations: the base of the operations that queue controllers run,
# operations made of a callback, and operations that start on the main thread.
set(AREA_SOURCES
  ZROperation.cpp
  ZRBlockOperation.cpp
  ZRBasicOperation.cpp)
set(AREA_TESTS
  ZROperationTest.cpp
  ZRBlockOperationTest.cpp
  ZRBasicOperationTest.cpp)
