# Storing temporary publications (imports and search results) in the library.
set(AREA_SOURCES
  ZRPublicationsControllerImport.cpp)
set(AREA_TESTS
  ImportingTest.cpp)
