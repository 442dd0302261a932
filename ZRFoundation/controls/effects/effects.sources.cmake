# Transitions: the window effects (flips, scales and thumbnails played in an
# animation window of their own) and the views that change their content
# through a transition filter (box, image view, tab view, overlay).
set(AREA_SOURCES
  QFEffect.cpp
  ZRAnimatingViews.cpp)
set(AREA_TESTS
  QFEffectTest.cpp
  ZRAnimatingViewsTest.cpp)
set(AREA_TEST_LIBS ui_test_main SQLite::SQLite3 Qt6::Test)
