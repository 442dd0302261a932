# Attached files of the sync engine: the records of digests and remote
# revisions last transferred, and the single-file transfers.
set(AREA_SOURCES
  ZRRemoteLibraryManagerFiles.cpp)
set(AREA_TESTS
  ZRAttachedFileSyncTest.cpp)
