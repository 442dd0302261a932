# Library objects on the clipboard and in drags: the exported pasteboard type
# names, the writers of every form and the readers of the system's own form.
set(AREA_SOURCES
  ZRPasteboardWriters.cpp)
set(AREA_TESTS
  ZRPasteboardWritersTest.cpp)
set(AREA_TEST_LIBS ui_test_main)
