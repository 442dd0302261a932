# The bases of view and window controllers, the refresh coalescer, the window
# with an accessory view, cell views from layouts and the recovery options of
# errors.
set(AREA_SOURCES
  ZRRefreshable.cpp
  ZRViewController.cpp
  ZRRefreshableControllers.cpp
  ZRAccessoryViewWindow.cpp
  ZRErrorRecoveryOptions.cpp)
set(AREA_TESTS
  ZRRefreshableTest.cpp
  ZRViewControllerTest.cpp)
set(AREA_TEST_LIBS ui_test_main)
