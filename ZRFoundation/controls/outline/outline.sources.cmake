# The outline view of the source lists and its source-list subclass.
set(AREA_SOURCES
  ZROutlineView.cpp
  ZRSourceOutlineView.cpp)
set(AREA_TESTS
  ZROutlineViewTest.cpp
  ZRSourceOutlineViewTest.cpp)
set(AREA_TEST_LIBS ui_test_main)
