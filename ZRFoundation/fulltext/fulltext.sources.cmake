# The full-text index: the search index file with its open and close state
# machine, lock count and coalesced flushing, and the default stop words.
set(AREA_SOURCES
  ZRSearchEngineController.cpp
  ZRSearchIndex.cpp)
set(AREA_TESTS
  ZRSearchIndexTest.cpp)
set(AREA_TEST_LIBS platform_searchindex)
