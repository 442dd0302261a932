# Network status: whether the internet is reachable, and its change notification.
set(AREA_SOURCES
  ZRNetworkStatusController.cpp)
set(AREA_TESTS
  ZRNetworkStatusControllerTest.cpp)
