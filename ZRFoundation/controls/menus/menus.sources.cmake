# Menus: the menu-item factory and the collection menus of publications.
set(AREA_SOURCES
  ZRMenuItem.cpp
  ZRCollectionMenus.cpp)
set(AREA_TESTS
  ZRMenuItemTest.cpp
  ZRCollectionMenusTest.cpp)
set(AREA_TEST_LIBS ui_test_main SQLite::SQLite3)
