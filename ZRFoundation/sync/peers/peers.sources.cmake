# Local-network sync between paired computers: the passwords and pinned
# certificates of the peers and the answers to their requests.
set(AREA_SOURCES
  ZRPeerPermissionsManager.cpp
  ZRLibraryPeerHTTPConnection.cpp)
set(AREA_TESTS
  ZRPeerPermissionsManagerTest.cpp
  ZRLibraryPeerHTTPConnectionTest.cpp)
