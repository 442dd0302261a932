# Bars of buttons: the toggle bar of item buttons with its reset, favourites,
# edit and settings buttons, the inline colour-label selector and the colour-label pop-over.
set(AREA_SOURCES
  ZRToggleView.cpp
  ZRLabelSelector.cpp
  ZRColorLabelPicker.cpp)
set(AREA_TESTS
  ZRToggleViewTest.cpp
  ZRLabelSelectorTest.cpp
  ZRColorLabelPickerTest.cpp)
set(AREA_TEST_LIBS ui_test_main)
