# The fetch service that completes a newly imported publication, and the
# fetch controller that runs the automatic fetchers as persisted work.
set(AREA_SOURCES
  ZRFetchService.cpp)
set(AREA_TESTS
  FetchServiceTest.cpp)
set(AREA_TEST_LIBS http_test_server)
