# Attached files in the library folder: naming and placement, stored paths and
# their repairs, alias files, and the persisted file operations.
set(AREA_SOURCES
  FileNameSupport.cpp
  ZRAliasFile.cpp
  ZRFileController.cpp
  ZRFileControllerPaths.cpp
  ZRFileControllerOperations.cpp
  ZRFileOperation.cpp)
set(AREA_TESTS
  FileNamingTest.cpp
  StoredFilePathsTest.cpp
  FileOperationsTest.cpp)
set(AREA_TEST_LIBS SQLite::SQLite3)
