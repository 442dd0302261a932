# The full-text index: the search index file with its open and close state
# machine, lock count and coalesced flushing, the default stop words, and the
# client of the index server, and the per-publication metadata files.
set(AREA_SOURCES
  ZRStopWords.cpp
  ZRSearchIndex.cpp
  ZRSearchKitClient.cpp
  ZRSpotlightMetadata.cpp)
set(AREA_TESTS
  ZRSearchIndexTest.cpp
  ZRSearchKitClientTest.cpp
  ZRSpotlightMetadataTest.cpp)
set(AREA_TEST_LIBS platform_searchindex)
