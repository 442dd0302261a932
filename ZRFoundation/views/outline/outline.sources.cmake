# Drag and drop, copy and paste of outline views' items through a delegate,
# and the selection by items.
set(AREA_SOURCES
  ZROutlineViewPasteboardHandler.cpp)
set(AREA_TESTS
  ZROutlineViewPasteboardHandlerTest.cpp)
set(AREA_TEST_LIBS ui_test_main)
