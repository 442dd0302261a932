# The photo well of authors and its picture taker.
set(AREA_SOURCES
  ZRPictureTakerImageView.cpp)
set(AREA_TESTS
  ZRPictureTakerImageViewTest.cpp)
set(AREA_TEST_LIBS ui_test_main)
