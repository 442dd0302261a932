# Web services: configured hosts and accounts, the EZProxy registry of the
# network-status controller, web addresses and the download queue.
set(AREA_SOURCES
  ZRWebServiceConfiguration.cpp
  ZRNetworkStatusControllerEZProxy.cpp
  ZRDownloadOperation.cpp
  ZRDownloadController.cpp
  ZRDownloadControllerURLs.cpp)
set(AREA_TESTS
  ZREZProxyRegistryTest.cpp
  ZRWebServiceConfigurationTest.cpp
  ZRDownloadOperationTest.cpp
  ZRDownloadControllerURLsTest.cpp)
set(AREA_TEST_LIBS http_test_server)
