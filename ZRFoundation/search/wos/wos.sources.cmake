# The citation-index engine over its SOAP web services: the session, the
# query translation, the service's faults and its records.
set(AREA_SOURCES
  ZRSOAPRequest.cpp
  ZRSearchEngineWOS.cpp
  ZRSearchEngineOperationWOS.cpp)
set(AREA_TESTS
  WOSEngineTest.cpp)
set(AREA_TEST_LIBS http_test_server)
