# The tagged text importers: the shell they share (reading, cutting into
# records, one operation per record, the keyword option) and the RIS,
# EndNote tagged and PubMed MEDLINE readers.
set(AREA_SOURCES
  ZRTaggedImporter.cpp
  ZRImporterRIS.cpp
  ZRImporterENW.cpp
  ZRImporterNBIB.cpp)
set(AREA_TESTS
  ../../model/files/FileRecordTestSupport.cpp
  ZRImportOperationRISTest.cpp
  ZRImportOperationENWTest.cpp
  ZRImportOperationNBIBTest.cpp
  ZRTaggedImporterTest.cpp
  TaggedImportPeerTest.cpp
  TaggedRecordFuzzTest.cpp)
# The tests write PDFs with qpdf.
set(AREA_TEST_LIBS PkgConfig::QPDF SQLite::SQLite3)
