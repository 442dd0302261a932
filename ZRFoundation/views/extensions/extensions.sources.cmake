# Extensions the views share: widgets (scrolling, alignment, constraints,
# subview order, drawing into images, fonts), pop-overs and the controllers
# made from layouts, label fields and the library's recovery options.
set(AREA_SOURCES
  ZRLayoutConstraint.cpp
  ZRViewExtensions.cpp
  ZRPopover.cpp
  ZRLabelField.cpp
  ZRLibraryRecoveryOptions.cpp)
set(AREA_TESTS
  ZRViewExtensionsTest.cpp
  ZRPopoverTest.cpp)
set(AREA_TEST_LIBS ui_test_main)
