# The local library engine: query trees evaluated on the library database and
# its full-text indexes.
set(AREA_SOURCES
  ZRLocalSearchIndexes.cpp
  ZRSearchEngineLocal.cpp)
set(AREA_TESTS
  LocalEngineTest.cpp)
set(AREA_TEST_LIBS SQLite::SQLite3)
