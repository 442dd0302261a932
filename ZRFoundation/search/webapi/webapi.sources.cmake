# The engines over web APIs: their shared pieces and the PubMed engine with
# its record reader, the bibliometric records of the metrics services, and the
# Europe PMC client with its record reader.
set(AREA_SOURCES
  ZRWebAPIEngineSupport.cpp
  ZRSearchEnginePubmed.cpp
  ZRPubmedRecordReader.cpp
  ZRBibliometricRecord.cpp
  ZREuropeanPubMedCentralAPIClient.cpp)
set(AREA_TESTS
  PubmedEngineTest.cpp
  PubmedRecordReaderTest.cpp
  BibliometricRecordTest.cpp
  EuropeanPubMedCentralAPIClientTest.cpp)
set(AREA_TEST_LIBS http_test_server)
