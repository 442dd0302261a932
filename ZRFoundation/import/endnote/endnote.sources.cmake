# EndNote XML files into publications: the record reader (both element-name
# dialects), the field mapping and the reference types.
set(AREA_SOURCES
  ZREndnoteXMLRecord.cpp
  ZRImporterEndnoteXML.cpp
  ZREndnoteXMLFieldMapping.cpp
  ZREndnoteXMLReferenceTypes.cpp)
set(AREA_TESTS
  ../../model/files/FileRecordTestSupport.cpp
  ZRImportOperationEndnoteXMLTest.cpp
  EndnoteXMLPeerTest.cpp)
# The tests write PDFs with qpdf.
set(AREA_TEST_LIBS PkgConfig::QPDF SQLite::SQLite3)
