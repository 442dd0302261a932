# Smart collections: the translation of their rules into SQL statements and
# the collection that runs them, combines the answers and keeps the members.
set(AREA_SOURCES
  ZRSmartCollection.cpp
  ZRSmartCollectionRules.cpp)
set(AREA_TESTS
  ZRSmartCollectionRulesTest.cpp
  ZRSmartCollectionTest.cpp)
set(AREA_TEST_LIBS SQLite::SQLite3)
