# Extensions the views share: widgets (scrolling, alignment, constraints,
# subview order, drawing into images, fonts), pop-overs and the controllers
# made from layouts, paths and modifier keys, view animations and transition
# filters, and windows (keeping on screen, slides, fades, shakes).
set(AREA_SOURCES
  ZRListViewSupport.cpp
  ZRLayoutConstraint.cpp
  ZRViewExtensions.cpp
  ZRPopover.cpp
  ZRLabelField.cpp
  ZRLibraryRecoveryOptions.cpp
  ZRPathExtensions.cpp
  ZRViewAnimation.cpp
  ZRWindowExtensions.cpp
  ZRControlExtensions.cpp)
set(AREA_TESTS
  ZRViewExtensionsTest.cpp
  ZRPopoverTest.cpp
  ZRPathExtensionsTest.cpp
  ZRViewAnimationTest.cpp
  ZRWindowExtensionsTest.cpp
  ZRControlExtensionsTest.cpp)
set(AREA_TEST_LIBS ui_test_main)
