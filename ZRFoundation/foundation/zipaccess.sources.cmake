# Reading single members of a ZIP archive in process, through the
# archive-access interface.
set(AREA_SOURCES
  ZRZIPArchiveAccess.cpp)
set(AREA_TESTS
  ZRZIPArchiveAccessTest.cpp)
set(AREA_TEST_LIBS ZLIB::ZLIB)
