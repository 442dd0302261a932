# The collections controller: collections of the class of their type, the
# tree, creation and deletion, built-in collections, the membership caches of
# collection items, following sync merges, copying and importing trees, the
# collections made on demand and the clean-up of saved searches.
set(AREA_SOURCES
  ZRCollectionsController.cpp
  ZRCollectionsControllerItems.cpp
  ZRCollectionsControllerMerge.cpp
  ZRCollectionsControllerReserved.cpp
  ZRCollectionsControllerTrees.cpp)
set(AREA_TESTS
  CollectionsControllerTest.cpp
  CollectionsMergeTest.cpp
  CollectionChainTest.cpp
  CollectionTreesTest.cpp
  GeneratedLibraryTest.cpp
  ReservedCollectionsTest.cpp)
