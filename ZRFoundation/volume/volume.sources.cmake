# The library volume: the service answering the file system's requests from
# the node tree, the manager that mounts it, the driver installer.
set(AREA_SOURCES
  ZRLibraryFileSystemService.cpp
  ZRLibraryFileSystemManager.cpp
  ZROSXFUSEInstallController.cpp)
set(AREA_TESTS
  VolumeServiceTest.cpp
  VolumeManagerTest.cpp
  VolumeInstallerTest.cpp)
set(AREA_TEST_LIBS ui_test_main)
