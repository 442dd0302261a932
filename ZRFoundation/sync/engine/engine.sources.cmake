# The sync engine: the process-wide engine object with its state, timer and
# status, its settings, the remote library layout, the revision stores, the
# revision bookkeeping, the patch exchange, checkpoints in both directions,
# the desktop engine and the library copy service.
set(AREA_SOURCES
  ZRRevisionStore.cpp
  ZRRemoteLibraryManager.cpp
  ZRRemoteLibraryManagerSettings.cpp
  ZRRemoteLibraryManagerLayout.cpp
  ZRRemoteLibraryManagerRevisions.cpp
  ZRRemoteLibraryManagerPaths.cpp
  ZRRemoteLibraryManagerCheckpointDownload.cpp
  ZRRemoteLibraryManagerPatches.cpp
  ZRRemoteLibraryManagerCheckpointUpload.cpp
  ZRRemoteLibraryManagerMac.cpp
  ZRRemoteLibraryManagerLinking.cpp
  ZRRemoteLibraryManagerRun.cpp
  ZRCopyLibraryService.cpp)
set(AREA_TESTS
  ZRRevisionStoreTest.cpp
  ZRRemoteLibraryManagerTest.cpp
  ZRRemoteLibraryLayoutTest.cpp
  ZRRemoteLibraryRevisionsTest.cpp
  ZRPatchExchangeTest.cpp
  ZRCheckpointDownloadTest.cpp
  ZRCheckpointUploadTest.cpp
  ZRRemoteLibraryManagerMacTest.cpp
  ZRCopyLibraryServiceTest.cpp
  ZRRemoteLibraryLinkingTest.cpp
  ZRSyncRunTest.cpp
  EngineRealCheckTest.cpp
  WebDAVEngineTest.cpp)
set(AREA_TEST_LIBS SQLite::SQLite3 ZLIB::ZLIB mergeloom_engine)
