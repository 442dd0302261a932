# Files, folders, bookmarks, bundles, ZIP archives, content fingerprints and
# where the helper programs the framework starts are found.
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
  Fingerprint.cpp
  HelperPrograms.cpp)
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

# The fingerprint tests save PDFs again with qpdf itself, as another program would.
set(AREA_TEST_LIBS PkgConfig::QPDF)
