# The engines that resolve their hits through CrossRef: the CrossRef metadata
# search (scored hits read from their COinS texts) and the publisher feed
# whose DOIs are looked up in CrossRef batches.
set(AREA_SOURCES
  ZRSearchEngineCrossrefSearch.cpp
  ZRSearchEngineSpringerLink.cpp)
set(AREA_TESTS
  CrossrefSearchEngineTest.cpp
  SpringerLinkEngineTest.cpp)
set(AREA_TEST_LIBS http_test_server)
