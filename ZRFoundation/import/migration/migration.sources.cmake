# Migration of a whole library of the previous product generation: its
# database merged under one revision, its support folders and attached files
# taken into the library folders.
set(AREA_SOURCES
  ZRImporterTomely2Library.cpp)
set(AREA_TESTS
  ZRImporterTomely2LibraryTest.cpp)
set(AREA_TEST_LIBS SQLite::SQLite3)
