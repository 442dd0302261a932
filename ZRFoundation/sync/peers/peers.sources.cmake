# Local-network sync between paired computers: the passwords and pinned
# certificates of the peers, the answers to their requests and the file
# server that pairs and syncs with them.
set(AREA_SOURCES
  ZRPeerPermissionsManager.cpp
  ZRLibraryPeerHTTPConnection.cpp
  ZRLibraryFileServer.cpp
  ZRLibraryPeer.cpp
  ZRLibraryPeerBrowser.cpp
  ZRSyncAvailabilityService.cpp
  ZRLibraryPeerFileAccessController.cpp)
set(AREA_TESTS
  ZRPeerPermissionsManagerTest.cpp
  ZRLibraryPeerHTTPConnectionTest.cpp
  ZRLibraryFileServerTest.cpp
  ZRLibraryPeerTest.cpp
  ZRLibraryPeerBrowserTest.cpp
  ZRSyncAvailabilityServiceTest.cpp
  ZRLibraryPeerFileAccessControllerTest.cpp)
