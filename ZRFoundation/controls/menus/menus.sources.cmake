# Menus: the menu-item factory, the collection menus of publications and the
# Open With menus of attached files.
set(AREA_SOURCES
  ZRMenuItem.cpp
  ZRCollectionMenus.cpp
  ZROpenWithMenuManager.cpp)
set(AREA_TESTS
  ZRMenuItemTest.cpp
  ZRCollectionMenusTest.cpp
  ZROpenWithMenuManagerTest.cpp
  OpenWithDesktopToolsTest.cpp)
set(AREA_TEST_LIBS ui_test_main SQLite::SQLite3 Qt6::Test)
