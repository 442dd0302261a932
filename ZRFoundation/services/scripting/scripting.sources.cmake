# The library's objects for scripts: what each class answers, and the tree of
# them on the session bus.
set(AREA_SOURCES
  ZRScriptingModel.cpp
  ZRScriptingBus.cpp)
set(AREA_TESTS
  ZRScriptingModelTest.cpp
  ZRScriptingBusTest.cpp)
