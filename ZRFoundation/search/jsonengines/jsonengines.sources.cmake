# The engines over JSON web APIs, built on the web-API family's shared pieces:
# the ACM Digital Library, the book search and the newspaper article search.
set(AREA_SOURCES
  ZRJSONEngineSupport.cpp
  ZRSearchEngineACM.cpp
  ZRSearchEngineGoogleBooks.cpp
  ZRSearchEngineNewYorkTimes.cpp)
set(AREA_TESTS
  JSONEnginesTest.cpp)
set(AREA_TEST_LIBS http_test_server)
