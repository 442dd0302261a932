# The engines over XML and Atom web APIs, built on the web-API family's
# shared pieces.
set(AREA_SOURCES
  ZRSearchEngineArXiv.cpp)
set(AREA_TESTS
  ArXivEngineTest.cpp)
set(AREA_TEST_LIBS http_test_server)
