# The publications controller as the store of search collections' merges.
set(AREA_SOURCES
  ZRPublicationsControllerSearchResults.cpp)
set(AREA_TESTS
  SearchResultsStoreTest.cpp)
