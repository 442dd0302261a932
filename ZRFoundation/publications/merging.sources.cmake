# Merging another record into a publication under a merge policy.
set(AREA_SOURCES
  ZRPublicationsControllerMerge.cpp)
set(AREA_TESTS
  MergingTest.cpp)
