# The sync engine: the process-wide engine object with its state, timer and
# status, its settings, the remote library layout and the revision stores.
set(AREA_SOURCES
  ZRRevisionStore.cpp
  ZRRemoteLibraryManager.cpp
  ZRRemoteLibraryManagerSettings.cpp
  ZRRemoteLibraryManagerLayout.cpp
  ZRRemoteLibraryManagerRevisions.cpp)
set(AREA_TESTS
  ZRRevisionStoreTest.cpp
  ZRRemoteLibraryManagerTest.cpp
  ZRRemoteLibraryLayoutTest.cpp
  ZRRemoteLibraryRevisionsTest.cpp)
set(AREA_TEST_LIBS SQLite::SQLite3)
