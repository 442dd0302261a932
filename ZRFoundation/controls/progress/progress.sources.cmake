# The thin progress bar.
set(AREA_SOURCES
  ZRMinimalProgressIndicator.cpp)
set(AREA_TESTS
  ZRMinimalProgressIndicatorTest.cpp)
