# The online record form of publications, the JSON patches between records,
# and the online views of collections, publications, controllers and errors.
set(AREA_SOURCES
  ZRTomelyOnlineSerialization.cpp
  ZRTomelyOnlineExtensions.cpp)
set(AREA_TESTS
  ZRTomelyOnlineSerializationTest.cpp
  ZRTomelyOnlineExtensionsTest.cpp
  ZRTomelyOnlinePatchPeerTest.cpp
  ZRTomelyOnlineSharedClientTest.cpp)
