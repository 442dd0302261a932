# The engines over web APIs: their shared pieces and the PubMed engine with
# its record reader, and the bibliometric records of the metrics services.
set(AREA_SOURCES
  ZRWebAPIEngineSupport.cpp
  ZRSearchEnginePubmed.cpp
  ZRPubmedRecordReader.cpp
  ZRBibliometricRecord.cpp)
set(AREA_TESTS
  PubmedEngineTest.cpp
  PubmedRecordReaderTest.cpp
  BibliometricRecordTest.cpp)
set(AREA_TEST_LIBS http_test_server)
