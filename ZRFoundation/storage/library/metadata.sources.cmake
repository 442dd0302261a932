# Library metadata: the settings a library keeps in its own database, the
# content a new library database starts with, and the machine identity that
# libraries record.
set(AREA_SOURCES
  ZRHostIdentity.cpp
  ZRLibraryMetadataStore.cpp
  ZRLibraryMetadataStoreDefaults.cpp)
set(AREA_TESTS
  ZRHostIdentityTest.cpp
  ZRLibraryMetadataStoreTest.cpp
  ZRLibraryDefaultContentTest.cpp)
set(AREA_TEST_LIBS SQLite::SQLite3)
