# The related-articles fetchers: their base (cache, entry points,
# notifications), PubMed related articles, the Europe PMC citing and cited
# articles and the Google Scholar similar and cited-by articles.
set(AREA_SOURCES
  ZRDataFetcherRelatedArticles.cpp
  ZRDataFetcherRelatedArticlesPubMed.cpp
  ZRDataFetcherRelatedArticlesEuropePMC.cpp
  ZRDataFetcherRelatedArticlesGoogleScholar.cpp)
set(AREA_TESTS
  DataFetcherRelatedArticlesTest.cpp
  DataFetcherRelatedArticlesScholarTest.cpp)
set(AREA_TEST_LIBS http_test_server)
