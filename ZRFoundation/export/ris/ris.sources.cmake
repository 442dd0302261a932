# The RIS exporter: the type table, the subtype map and the record lines of a
# publication, written to a file or answered as text.
set(AREA_SOURCES
  ZRExporterRIS.cpp
  ZRExportOperationRIS.cpp)
set(AREA_TESTS
  ZRExportOperationRISTest.cpp
  RISPeerTest.cpp)
