# Feature flags: compiled-in defaults, forced from the environment, overridden
# at run time.
set(AREA_SOURCES
  ZRFeatureFlags.cpp)
set(AREA_TESTS
  ZRFeatureFlagsTest.cpp)
