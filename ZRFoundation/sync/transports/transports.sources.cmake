# Remote file access: the contract every transport keeps, the shared-folder
# transport and the file trees the sync code compares.
set(AREA_SOURCES
  ZRFileAccessController.cpp
  ZRSharedLibraryFileAccessController.cpp
  ZRLocalFilesystemScanner.cpp
  ZRWebDAVFileAccessController.cpp)
set(AREA_TESTS
  ZRFileAccessControllerTest.cpp
  ZRSharedLibraryFileAccessControllerTest.cpp
  ZRLocalFilesystemScannerTest.cpp
  SharedFolderRealCheckTest.cpp
  ZRWebDAVFileAccessControllerTest.cpp)
