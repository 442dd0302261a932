# Saved searches and the search window's source list: the engines they see,
# the scores that rank results, the merge policies between results and library
# publications, and the engine, pinned-result and import-source entries.
set(AREA_SOURCES
  ZRCollectionReclassing.cpp
  ZRSearchCollection.cpp
  ZRSearchEngine.cpp
  ZRSearchRanking.cpp
  ZRSearchSourceList.cpp)
set(AREA_TESTS
  ZRSearchCollectionTest.cpp
  ZRSearchRankingTest.cpp
  ZRSearchSourceListTest.cpp)
set(AREA_TEST_LIBS SQLite::SQLite3)
