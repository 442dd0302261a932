# The note editor's text view: cite tags marked as links, cite keys completed
# inside braces from the delegate's publications, cite keys pasted as typed.
set(AREA_SOURCES
  ZRCiteKeyTextView.cpp)
set(AREA_TESTS
  ZRCiteKeyTextViewTest.cpp)
set(AREA_TEST_LIBS ui_test_main Qt6::Test)
