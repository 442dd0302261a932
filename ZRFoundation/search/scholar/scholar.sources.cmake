# The scholarly web search engine: result pages, the result-block parser
# shared with the related-articles fetchers, and the citation match.
set(AREA_SOURCES
  ZRSearchEngineGoogleScholar.cpp
  ZRGoogleScholarResults.cpp)
set(AREA_TESTS
  GoogleScholarEngineTest.cpp)
set(AREA_TEST_LIBS http_test_server)
