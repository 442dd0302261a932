# List cells: the image-text base, the publication rows, files, ranks,
# labels, scanners, search engines and search results, collections and
# plug-ins, and the sources, author and keyword rows.
set(AREA_SOURCES
  ZRCellDrawing.cpp
  ZRImageTextCell.cpp
  ZRPublicationTableCell.cpp
  ZRPublicationCells.cpp
  ZRSearchCells.cpp
  ZREditableTitleCell.cpp
  ZRCollectionCell.cpp
  ZRRecordListCells.cpp)
set(AREA_TESTS
  ZRImageTextCellTest.cpp
  ZRPublicationTableCellTest.cpp
  ZRPublicationCellsTest.cpp
  ZRSearchCellsTest.cpp
  ZRCollectionCellTest.cpp
  ZRRecordListCellsTest.cpp)
set(AREA_TEST_LIBS ui_test_main SQLite::SQLite3)
