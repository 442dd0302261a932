# The library tables: columns from configuration dictionaries, the table with
# its column and sort settings, header, keys, clicks, drawing and dragging.
set(AREA_SOURCES
  ZRTableColumn.cpp
  ZRTableView.cpp)
set(AREA_TESTS
  ZRTableViewTest.cpp)
set(AREA_TEST_LIBS ui_test_main)
