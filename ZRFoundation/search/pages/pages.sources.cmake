# The engines over search pages: the physics preprint catalogues (INSPIRE and
# the CERN document server), the mathematics review database and the
# humanities journal database, with what they share.
set(AREA_SOURCES
  ZRPageEngineSupport.cpp
  ZRSearchEngineInspire.cpp
  ZRSearchEngineMathSciNet.cpp
  ZRSearchEngineProjectMuse.cpp)
set(AREA_TESTS
  PageEnginesTest.cpp)
set(AREA_TEST_LIBS http_test_server)
