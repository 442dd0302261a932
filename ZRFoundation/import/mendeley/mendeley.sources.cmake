# The Mendeley library importer: its API client over OAuth 2, documents,
# folders, files and annotations.
set(AREA_SOURCES
  ZRMendeleyClient.cpp
  ZRImporterMendeley.cpp)
set(AREA_TESTS
  ZRImporterMendeleyTest.cpp)
set(AREA_TEST_LIBS http_test_server PkgConfig::QPDF SQLite::SQLite3)
