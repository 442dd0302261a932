# Bars of buttons: the toggle bar of item buttons with its reset, favourites,
# edit and settings buttons.
set(AREA_SOURCES
  ZRToggleView.cpp)
set(AREA_TESTS
  ZRToggleViewTest.cpp)
set(AREA_TEST_LIBS ui_test_main)
