# Web services: configured hosts and accounts, the EZProxy registry of the
# network-status controller.
set(AREA_SOURCES
  ZRWebServiceConfiguration.cpp
  ZRNetworkStatusControllerEZProxy.cpp)
set(AREA_TESTS
  ZREZProxyRegistryTest.cpp)
set(AREA_TEST_LIBS http_test_server)
