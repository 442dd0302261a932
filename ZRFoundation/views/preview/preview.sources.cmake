# The process's preview window and its shared controller: the items to show,
# the zoom from and to a start rectangle, and the hand-over of control to
# the focused widget or the application.
set(AREA_SOURCES
  ZRPreviewController.cpp
  ZRPreviewWindow.cpp)
set(AREA_TESTS
  ZRPreviewControllerTest.cpp)
set(AREA_TEST_LIBS ui_test_main)
