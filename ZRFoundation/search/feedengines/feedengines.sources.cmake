# The engines over RSS search feeds, built on the web-API family's shared
# pieces: the patent search, the education literature portal and the retired
# retail book search.
set(AREA_SOURCES
  ZRFeedEngineSupport.cpp
  ZRSearchEngineGooglePatents.cpp
  ZRSearchEngineERIC.cpp
  ZRSearchEngineAmazon.cpp)
set(AREA_TESTS
  GooglePatentsEngineTest.cpp
  ERICEngineTest.cpp
  AmazonEngineTest.cpp)
set(AREA_TEST_LIBS http_test_server)
