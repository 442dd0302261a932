# The import frame: the import controller with its registry, dispatch,
# file-type mapping and batched saves; the importer and import-operation bases
# with the folder walk and folder collections; the store the import hands its
# publications to; reading import texts.
set(AREA_SOURCES
  ZRImportText.cpp
  ZRImportPublicationStore.cpp
  ZRImportOperation.cpp
  ZRImporter.cpp
  ZRImportController.cpp)
set(AREA_TESTS
  ../../model/EntityTestSupport.cpp
  ZRImportTextTest.cpp
  ZRImportControllerTest.cpp)
set(AREA_TEST_LIBS SQLite::SQLite3)
