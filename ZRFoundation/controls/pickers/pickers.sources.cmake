# The pop-over pickers relating publications to collections, keywords and
# their book or source, on one engine.
set(AREA_SOURCES
  ZRRelatedObjectsPicker.cpp
  ZRPickerSupport.cpp
  ZRKeywordsPicker.cpp
  ZRCollectionsPicker.cpp
  ZRBundlePicker.cpp)
set(AREA_TESTS
  ZRRelatedObjectsPickerTest.cpp
  ZRLibraryPickersTest.cpp)
set(AREA_TEST_LIBS ui_test_main SQLite::SQLite3)
