# Texts for web addresses: query escaping, the http scheme test, PubMed ids.
set(AREA_SOURCES
  WebText.cpp)
set(AREA_TESTS
  WebTextTest.cpp)
