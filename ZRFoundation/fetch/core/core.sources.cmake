# The fetch infrastructure: the per-host request throttle, fetch events and
# the data-fetcher base.
set(AREA_SOURCES
  ZRDataFetcher.cpp
  ZRFetchEvent.cpp
  ZRFetchEventController.cpp
  ZRURLRequestThrottler.cpp)
set(AREA_TESTS
  DataFetcherTest.cpp
  FetchEventControllerTest.cpp
  URLRequestThrottlerTest.cpp)
