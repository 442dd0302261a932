# The library tables: columns from configuration dictionaries, the table with
# its column and sort settings, header, keys, clicks, drawing and dragging,
# and the sticky group rows of tables and outlines.
set(AREA_SOURCES
  ZRTableColumn.cpp
  ZRTableView.cpp
  ZRTableViewHeaderCell.cpp
  ZRStickyRows.cpp)
set(AREA_TESTS
  ZRTableViewTest.cpp
  ZRTableViewHeaderCellTest.cpp
  ZRStickyRowsTest.cpp)
set(AREA_TEST_LIBS ui_test_main)
