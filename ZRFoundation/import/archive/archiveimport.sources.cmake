# Archive packages of other libraries: version-1 package folders through the
# EndNote XML reader, version-2 ZIP packages stored publication by publication.
set(AREA_SOURCES
  ZRImporterTomelyArchive.cpp)
set(AREA_TESTS
  ZRImporterTomelyArchiveTest.cpp)
set(AREA_TEST_LIBS PkgConfig::QPDF SQLite::SQLite3 ZLIB::ZLIB)
