# Bars of buttons: the toggle bar of item buttons with its reset, favourites,
# edit and settings buttons, and the inline colour-label selector.
set(AREA_SOURCES
  ZRToggleView.cpp
  ZRLabelSelector.cpp)
set(AREA_TESTS
  ZRToggleViewTest.cpp
  ZRLabelSelectorTest.cpp)
set(AREA_TEST_LIBS ui_test_main)
