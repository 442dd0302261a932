# The metadata look-up fetchers: the CrossRef record of a DOI, the CrossRef
# metadata search and its match mode, and the PubMed record of a PMID; the
# file fetchers: the article's PDF, its web page and the self-contained
# archive of that page.
set(AREA_SOURCES
  ZRDataFetcherCrossRef.cpp
  ZRDataFetcherCrossRefSearch.cpp
  ZRDataFetcherFileDownload.cpp
  ZRDataFetcherHTML.cpp
  ZRDataFetcherPDF.cpp
  ZRDataFetcherPubMed.cpp
  ZRDataFetcherWebarchive.cpp)
set(AREA_TESTS
  DataFetcherCrossRefTest.cpp
  DataFetcherCrossRefSearchTest.cpp
  DataFetcherFileTest.cpp
  DataFetcherPubMedTest.cpp
  DataFetcherWebarchiveTest.cpp)
set(AREA_TEST_LIBS http_test_server)
