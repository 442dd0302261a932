# Vertically centred text cells and the font, icon and menu helpers.
set(AREA_SOURCES
  ZRTextFieldCell.cpp
  ZRInterfaceHelpers.cpp)
set(AREA_TESTS
  ZRTextFieldCellTest.cpp)
