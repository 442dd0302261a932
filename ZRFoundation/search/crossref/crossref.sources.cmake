# The CrossRef engines: the DOI look-up over CrossRef's OpenURL service, the
# CrossRef metadata search (scored hits read from their COinS texts) and the
# publisher feed whose DOIs are looked up in CrossRef batches.
set(AREA_SOURCES
  ZRSearchEngineCrossref.cpp
  ZRSearchEngineCrossrefSearch.cpp
  ZRSearchEngineSpringerLink.cpp)
set(AREA_TESTS
  CrossrefEngineTest.cpp
  CrossrefSearchEngineTest.cpp
  SpringerLinkEngineTest.cpp)
set(AREA_TEST_LIBS http_test_server)
