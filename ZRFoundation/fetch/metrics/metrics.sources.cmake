# The attention-metrics fetchers: the Altmetric record of a publication and
# the Bookmetrix record of a book.
set(AREA_SOURCES
  ZRDataFetcherAltmetrics.cpp)
set(AREA_TESTS
  DataFetcherAltmetricsTest.cpp)
set(AREA_TEST_LIBS http_test_server)
