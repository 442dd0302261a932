# The search token field: its token pairs, the page interface and the native
# token page built on the token editor.
set(AREA_SOURCES
  ZRSearchTokenPairs.cpp
  ZRNativeTokenPage.cpp
  ZRDSearchTokenTextField.cpp)
set(AREA_TESTS
  ZRDSearchTokenTextFieldTest.cpp)
set(AREA_TEST_LIBS ui_test_main Qt6::Test)
