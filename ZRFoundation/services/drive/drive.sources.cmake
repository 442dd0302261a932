# The Google Drive link: the entries and lists of the Drive REST API, the
# MIME map, the service controller with its listing and caches, and the
# library link: import of folders and documents, uploads and mirroring.
set(AREA_SOURCES
  ZRGoogleDriveEntry.cpp
  ZRGoogleDriveLibraryLink.cpp
  ZRGoogleDriveLibraryLinkMirroring.cpp
  ZRGoogleMIMEMapEntry.cpp
  ZRGoogleServicesController.cpp)
set(AREA_TESTS
  ZRGoogleDriveLibraryLinkTest.cpp
  ZRGoogleMIMEMapEntryTest.cpp
  ZRGoogleServicesControllerTest.cpp)
set(AREA_TEST_LIBS http_test_server)
