# The fetch service that completes a newly imported publication, and the
# fetch controller that runs the automatic fetchers as persisted work.
set(AREA_SOURCES
  ZRFetchController.cpp
  ZRFetchService.cpp)
set(AREA_TESTS
  FetchControllerTest.cpp
  FetchServiceTest.cpp)
set(AREA_TEST_LIBS http_test_server)
