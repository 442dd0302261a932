# The engines over web APIs: their shared pieces and the PubMed engine with
# its record reader.
set(AREA_SOURCES
  ZRWebAPIEngineSupport.cpp
  ZRSearchEnginePubmed.cpp
  ZRPubmedRecordReader.cpp)
set(AREA_TESTS
  PubmedEngineTest.cpp
  PubmedRecordReaderTest.cpp)
set(AREA_TEST_LIBS http_test_server)
