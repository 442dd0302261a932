# The collections controller: collections of the class of their type, the
# tree, creation and deletion, built-in collections, and the membership
# caches of collection items.
set(AREA_SOURCES
  ZRCollectionsController.cpp
  ZRCollectionsControllerItems.cpp)
set(AREA_TESTS
  CollectionsControllerTest.cpp)
