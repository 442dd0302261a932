# Queries about the machine and its surroundings: the volume holding a path
# and the device behind it, e-book readers, the screen saver, the machine's
# model and name, and whether a PDF has text.
set(AREA_SOURCES
  ZRSystemQueries.cpp)
set(AREA_TESTS
  ZRSystemQueriesTest.cpp)
set(AREA_TEST_LIBS ui_test_main PkgConfig::QPDF)
