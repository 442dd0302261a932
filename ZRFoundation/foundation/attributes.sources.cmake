# The desktop's extended attributes of files: comment, download source and
# authors.
set(AREA_SOURCES
  FileAttributes.cpp)
set(AREA_TESTS
  FileAttributesTest.cpp)
