# The metadata look-up fetchers: the CrossRef record of a DOI, the CrossRef
# metadata search and its match mode, and the PubMed record of a PMID.
set(AREA_SOURCES
  ZRDataFetcherCrossRef.cpp
  ZRDataFetcherCrossRefSearch.cpp
  ZRDataFetcherPubMed.cpp)
set(AREA_TESTS
  DataFetcherCrossRefTest.cpp
  DataFetcherCrossRefSearchTest.cpp
  DataFetcherPubMedTest.cpp)
set(AREA_TEST_LIBS http_test_server)
