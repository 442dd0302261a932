# The search-engine framework: the operation and engine bases, the engine
# controller and the research-field service.
set(AREA_SOURCES
  ZRResearchFieldService.cpp
  ZRSearchEnginePlugin.cpp
  ZRSearchEnginePluginController.cpp
  ZRSearchEnginePluginOperation.cpp)
set(AREA_TESTS
  SearchEngineControllerTest.cpp
  SearchEngineTest.cpp
  SearchOperationTest.cpp)
