# The fetch infrastructure: the per-host request throttle and fetch events.
set(AREA_SOURCES
  ZRFetchEvent.cpp
  ZRFetchEventController.cpp
  ZRURLRequestThrottler.cpp)
set(AREA_TESTS
  FetchEventControllerTest.cpp
  URLRequestThrottlerTest.cpp)
