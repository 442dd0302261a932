# Buttons: the button cell and its widget host, the soft buttons and their
# renderer, the rollover, batch, check-box, check-mark and animating buttons,
# the button factory, and the assistant text cells and square button.
set(AREA_SOURCES
  ZRButtonCell.cpp
  ZRSoftButton.cpp
  ZRSmallButtons.cpp
  ZRAssistantCells.cpp)
set(AREA_TESTS
  ZRSoftButtonTest.cpp
  ZRSmallButtonsTest.cpp)
set(AREA_TEST_LIBS ui_test_main)
