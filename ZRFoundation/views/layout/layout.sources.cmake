# Frame layouts of the views: the multi-row view that wraps small item views
# into rows and lets the user rearrange them by drag.
set(AREA_SOURCES
  ZRMultirowView.cpp)
set(AREA_TESTS
  ZRMultirowViewTest.cpp)
set(AREA_TEST_LIBS ui_test_main)
