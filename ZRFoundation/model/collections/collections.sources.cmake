# Collections: the collection record with its types, tree and configuration,
# its members and their reloading, and the collection items that link
# publications to collections.
set(AREA_SOURCES
  ZRCollectionTypes.cpp
  ZRCollection.cpp
  ZRCollectionContents.cpp
  ZRCollectionItem.cpp)
set(AREA_TESTS
  ZRCollectionTest.cpp
  ZRCollectionContentsTest.cpp
  ZRCollectionItemTest.cpp
  ZRCollectionLibraryTest.cpp)
set(AREA_TEST_LIBS SQLite::SQLite3)
