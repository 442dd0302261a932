# The library's model as it meets Google Drive: collections and publications
# found or made for folders and documents, their metadata, stamps and tags.
set(AREA_SOURCES
  ZRGoogleDriveBindings.cpp)
set(AREA_TESTS
  ZRGoogleDriveBindingsTest.cpp)
