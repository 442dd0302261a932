# The library volume: the service answering the file system's requests from
# the node tree.
set(AREA_SOURCES
  ZRLibraryFileSystemService.cpp)
set(AREA_TESTS
  VolumeServiceTest.cpp)
