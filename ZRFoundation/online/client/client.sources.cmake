# The online service's client: creation, sign-in and tokens, authenticated
# requests and their failure handling.
set(AREA_SOURCES
  ZRTomelyOnlineClient.cpp)
set(AREA_TESTS
  ZRTomelyOnlineClientTest.cpp
  ZRTomelyOnlineFailureTest.cpp
  ZRTomelyOnlineDatabaseTest.cpp)
set(AREA_TEST_LIBS http_test_server)
