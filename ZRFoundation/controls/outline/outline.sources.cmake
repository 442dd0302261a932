# The source-list outline view.
set(AREA_SOURCES
  ZROutlineView.cpp)
set(AREA_TESTS
  ZROutlineViewTest.cpp)
set(AREA_TEST_LIBS ui_test_main)
