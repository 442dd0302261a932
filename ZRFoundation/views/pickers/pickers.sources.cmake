# The keyword selector of the library's tags and the picker of a
# publication's people in one role, on the related-objects engine.
set(AREA_SOURCES
  ZRAuthorsPicker.cpp
  ZRKeywordSelector.cpp)
set(AREA_TESTS
  ZRAuthorsPickerTest.cpp
  ZRKeywordSelectorTest.cpp)
set(AREA_TEST_LIBS ui_test_main SQLite::SQLite3 Qt6::Test)
