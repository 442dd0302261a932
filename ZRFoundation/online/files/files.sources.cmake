# The online copies' hosted files: uploads of local files, downloads of
# hosted ones, deletions at the service and their synchronisation.
set(AREA_SOURCES
  ZRTomelyOnlineHostedFiles.cpp)
set(AREA_TESTS
  ZRTomelyOnlineHostedFilesTest.cpp)
set(AREA_TEST_LIBS http_test_server)
