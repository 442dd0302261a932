# List cells: the image-text base, the publication rows, files, ranks,
# labels, scanners, search engines and search results.
set(AREA_SOURCES
  ZRCellDrawing.cpp
  ZRImageTextCell.cpp
  ZRPublicationTableCell.cpp
  ZRPublicationCells.cpp
  ZRSearchCells.cpp)
set(AREA_TESTS
  ZRImageTextCellTest.cpp
  ZRPublicationTableCellTest.cpp
  ZRPublicationCellsTest.cpp
  ZRSearchCellsTest.cpp)
set(AREA_TEST_LIBS ui_test_main SQLite::SQLite3)
