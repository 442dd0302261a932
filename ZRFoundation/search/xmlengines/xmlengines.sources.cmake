# The engines over XML and Atom web APIs, built on the web-API family's
# shared pieces: arXiv, the astrophysics abstract service, the engineering
# library's gateway, Pubget, DBLP and the patent office's published data.
set(AREA_SOURCES
  ZRSearchEngineArXiv.cpp
  ZRSearchEngineADS.cpp
  ZRSearchEngineIEEExplore.cpp
  ZRSearchEnginePubget.cpp
  ZRSearchEngineDBLP.cpp
  ZRSearchEngineEspacenet.cpp)
set(AREA_TESTS
  ArXivEngineTest.cpp
  ADSEngineTest.cpp
  IEEExploreEngineTest.cpp
  PubgetEngineTest.cpp
  DBLPEngineTest.cpp
  EspacenetEngineTest.cpp)
set(AREA_TEST_LIBS http_test_server)
