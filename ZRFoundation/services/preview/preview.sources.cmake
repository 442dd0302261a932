# Publications and file records as items of the preview window: the file to
# show and the title.
set(AREA_SOURCES
  ZRLibraryPreviewItems.cpp)
set(AREA_TESTS
  ZRLibraryPreviewItemsTest.cpp
  ../../model/EntityTestSupport.cpp)
set(AREA_TEST_LIBS ui_test_main SQLite::SQLite3)
