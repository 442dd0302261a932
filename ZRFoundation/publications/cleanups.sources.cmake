# Clean-ups of stored search results and online-service copies, and copying
# the file records of one publication to another.
set(AREA_SOURCES
  ZRPublicationsControllerCleanups.cpp)
set(AREA_TESTS
  CleanupsTest.cpp)
