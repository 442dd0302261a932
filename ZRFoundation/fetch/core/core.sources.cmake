# The fetch infrastructure: the per-host request throttle.
set(AREA_SOURCES
  ZRURLRequestThrottler.cpp)
set(AREA_TESTS
  URLRequestThrottlerTest.cpp)
