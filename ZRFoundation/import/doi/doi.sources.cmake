# Importing a set of DOIs in one CrossRef query: new records stored (and
# filed) or handed to an online collection, records already held reported.
set(AREA_SOURCES
  ZRImportControllerDOIImport.cpp)
set(AREA_TESTS
  ZRDOIImportTest.cpp)
set(AREA_TEST_LIBS http_test_server)
