# Merging bundles that describe one container into the first of them.
set(AREA_SOURCES
  ZRPublicationsControllerBundleMerge.cpp)
set(AREA_TESTS
  BundleMergeTest.cpp)
