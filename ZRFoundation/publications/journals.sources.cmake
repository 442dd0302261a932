# Journal titles by ISSN and the choice of the bundle to keep when bundles
# describing one container are merged.
set(AREA_SOURCES
  ZRPublicationsControllerJournals.cpp)
set(AREA_TESTS
  JournalsTest.cpp)
