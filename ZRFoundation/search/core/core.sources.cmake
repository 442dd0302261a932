# The search-engine framework: the operation base that every engine's
# operations build on.
set(AREA_SOURCES
  ZRSearchEnginePluginOperation.cpp)
set(AREA_TESTS
  SearchOperationTest.cpp)
