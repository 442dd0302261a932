# The encyclopedia engine over the MediaWiki search API.
set(AREA_SOURCES
  ZRSearchEngineWikipedia.cpp)
set(AREA_TESTS
  WikipediaEngineTest.cpp)
set(AREA_TEST_LIBS http_test_server)
