# The EndNote XML exporter in its two element dialects: the type table, the
# record builders (usable without an operation) and the exporter plug-in.
set(AREA_SOURCES
  ZRExportOperationEndnoteXML.cpp
  ZRExportOperationEndnoteXMLRecord.cpp
  ZRExporterEndnoteXML.cpp)
set(AREA_TESTS
  ZRExportOperationEndnoteXMLTest.cpp
  EndnoteXMLPeerTest.cpp)
