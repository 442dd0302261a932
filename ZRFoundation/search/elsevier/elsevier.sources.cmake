# The publisher's search API: its client (requests, errors, the view and page
# retries), the readers of its Atom answers, and the Scopus and ScienceDirect
# engines built on them.
set(AREA_SOURCES
  ZRElsevierAPIClient.cpp
  ZRElsevierXMLParsers.cpp
  ZRElsevierSearchEngines.cpp)
set(AREA_TESTS
  ElsevierAPIClientTest.cpp
  ElsevierXMLParserTest.cpp
  ElsevierEnginesTest.cpp)
set(AREA_TEST_LIBS http_test_server)
