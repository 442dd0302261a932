# The SRU catalogue engines and their members' record readers.
set(AREA_SOURCES
  ZRSearchEngineSRU.cpp
  ZRSRURecordReaders.cpp)
set(AREA_TESTS
  SRUEngineTest.cpp)
set(AREA_TEST_LIBS http_test_server)
