# Built-in collections of the source list: the virtual collection base with its
# fixed members, and the tag, author and source dividers with their children.
set(AREA_SOURCES
  ZRVirtualCollection.cpp
  ZRCollectionDividers.cpp)
set(AREA_TESTS
  ZRVirtualCollectionTest.cpp
  ZRCollectionDividersTest.cpp)
set(AREA_TEST_LIBS SQLite::SQLite3)
