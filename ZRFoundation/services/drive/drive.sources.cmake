# The Google Drive link: the entries and lists of the Drive REST API, the
# MIME map, and the service controller with its listing and caches.
set(AREA_SOURCES
  ZRGoogleDriveEntry.cpp
  ZRGoogleMIMEMapEntry.cpp
  ZRGoogleServicesController.cpp)
set(AREA_TESTS
  ZRGoogleMIMEMapEntryTest.cpp
  ZRGoogleServicesControllerTest.cpp)
set(AREA_TEST_LIBS http_test_server)
