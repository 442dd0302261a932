# Interface sounds, gated by the library's setting, each kept until it has
# finished, and the application's full-screen test.
set(AREA_SOURCES
  ZRSoundEffects.cpp)
set(AREA_TESTS
  ZRSoundEffectsTest.cpp)
set(AREA_TEST_LIBS ui_test_main Qt6::Multimedia)
