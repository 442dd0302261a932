# Saved searches and the search window's source list: the engines they see,
# the scores that rank results, the merge policies between results and library
# publications, the engine, pinned-result and import-source entries, and the
# divider of the online shared collections.
set(AREA_SOURCES
  ZRCollectionReclassing.cpp
  ZRSearchCollection.cpp
  ZRSearchEngine.cpp
  ZRSearchMerge.cpp
  ZRSearchRanking.cpp
  ZRSearchSourceList.cpp
  ZRTomelyOnlineDivider.cpp)
set(AREA_TESTS
  ZRSearchCollectionTest.cpp
  ZRSearchRankingTest.cpp
  ZRSearchRealResultsTest.cpp
  ZRSearchSourceListTest.cpp
  ZRTomelyOnlineDividerTest.cpp)
set(AREA_TEST_LIBS SQLite::SQLite3)
