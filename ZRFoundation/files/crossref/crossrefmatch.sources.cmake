# The CrossRef look-ups as the publications controller's match client.
set(AREA_SOURCES
  ZRCrossRefMatchAdapter.cpp)
set(AREA_TESTS
  CrossRefMatchAdapterTest.cpp)
set(AREA_TEST_LIBS http_test_server)
