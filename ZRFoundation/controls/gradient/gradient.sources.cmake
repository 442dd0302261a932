# Bar backgrounds: the gradient view and the dimmable gradient view.
set(AREA_SOURCES
  ZRGradientView.cpp)
set(AREA_TESTS
  ZRGradientViewTest.cpp)
