# The star-rating cell and control.
set(AREA_SOURCES
  ZRLevelIndicator.cpp)
set(AREA_TESTS
  ZRLevelIndicatorTest.cpp)
set(AREA_TEST_LIBS ui_test_main)
