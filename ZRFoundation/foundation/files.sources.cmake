# Files, folders, bookmarks, bundles, ZIP archives and content fingerprints.
set(AREA_SOURCES
  FileManagerExtensions.cpp
  FileCopying.cpp
  LastModifiedFile.cpp
  MimeTypes.cpp
  Paths.cpp
  FileURLs.cpp
  ZRLaunchServices.cpp
  ZRBundle.cpp
  ZRZIPArchive.cpp
  ZRZIPCompressor.cpp
  Fingerprint.cpp)
set(AREA_TESTS
  FilesTestSupport.cpp
  FileManagerExtensionsTest.cpp
  FileCopyingTest.cpp
  LastModifiedFileTest.cpp
  MimeTypesTest.cpp
  PathsTest.cpp
  FileURLsTest.cpp
  ZRLaunchServicesTest.cpp
  ZRBundleTest.cpp
  ZIPTest.cpp
  FingerprintTest.cpp)

# The fingerprint tests save PDFs again with qpdf itself, as another program
# would; the test executable is defined later, so the link waits for the end of
# the configuration.
function(tomely_files_link_test_libraries)
  if(TARGET foundation_tests)
    target_link_libraries(foundation_tests PRIVATE PkgConfig::QPDF)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY "${PROJECT_SOURCE_DIR}" CALL tomely_files_link_test_libraries)
