# Local-network sync between paired computers: the passwords and pinned
# certificates of the peers.
set(AREA_SOURCES
  ZRPeerPermissionsManager.cpp)
set(AREA_TESTS
  ZRPeerPermissionsManagerTest.cpp)
