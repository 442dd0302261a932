# The archive package writer: publications with their containers, people,
# keywords, identifiers, files, annotations and collections as one "tmly" ZIP
# with the record file "archive.inkwright".
set(AREA_SOURCES
  ZRExportOperationTomelyArchive.cpp
  ZRExporterTomelyArchive.cpp)
set(AREA_TESTS
  ZRExportOperationTomelyArchiveTest.cpp
  ZRExporterTomelyArchiveTest.cpp
  ArchivePackagePeerTest.cpp)
