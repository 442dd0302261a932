# The fetch infrastructure: the per-host request throttle, fetch events and
# the data-fetcher base and controller, the fetch notifications and the
# requests to addresses that pages named.
set(AREA_SOURCES
  ZRDataFetcher.cpp
  ZRDataFetcherController.cpp
  ZRDataFetcherNotifications.cpp
  ZRFetchEvent.cpp
  ZRFetchEventController.cpp
  ZRFetchRequests.cpp
  ZRURLRequestThrottler.cpp)
set(AREA_TESTS
  DataFetcherControllerTest.cpp
  DataFetcherNotificationsTest.cpp
  DataFetcherTest.cpp
  FetchEventControllerTest.cpp
  FetchRequestsTest.cpp
  URLRequestThrottlerTest.cpp)
set(AREA_TEST_LIBS http_test_server)
