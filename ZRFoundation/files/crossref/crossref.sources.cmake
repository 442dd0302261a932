# Look-ups of DOIs at CrossRef: single and batch requests, the walk of an
# answer into records, the duplicate split, and DOIs read from pasted lines.
set(AREA_SOURCES
  ZRCrossRefOperation.cpp
  ZRCrossRefService.cpp)
set(AREA_TESTS
  ZRCrossRefOperationTest.cpp
  ZRCrossRefServiceTest.cpp)
set(AREA_TEST_LIBS http_test_server)
