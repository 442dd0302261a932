# Import: the Zotero web API client.
set(AREA_SOURCES
  ZRZoteroAPIClient.cpp)
set(AREA_TESTS
  ZRZoteroAPIClientTest.cpp)
set(AREA_TEST_LIBS http_test_server)
