# The full-text index: the search index file with its open and close state
# machine, lock count and coalesced flushing, the default stop words, and the
# client of the index server, the per-publication metadata files, and the
# controller that keeps the library's indexes current, its operations and the
# crash list.
set(AREA_SOURCES
  ZRStopWords.cpp
  ZRSearchIndex.cpp
  ZRSearchKitClient.cpp
  ZRSpotlightMetadata.cpp
  ZRSearchKitBlacklister.cpp
  ZRSpotlightOperation.cpp
  ZRSpotlightController.cpp
  ZRSpotlightRebuild.cpp)
set(AREA_TESTS
  ZRSearchIndexTest.cpp
  ZRSearchKitClientTest.cpp
  ZRSpotlightMetadataTest.cpp
  ZRSpotlightControllerTest.cpp)
set(AREA_TEST_LIBS platform_searchindex)
