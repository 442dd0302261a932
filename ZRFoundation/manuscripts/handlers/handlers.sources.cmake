# The handlers' primitives (documents through the scripting bridge, key
# presses, pasting through the pasteboard) and the test handler, whose fake
# manuscript lives in the library; the handlers of applications are in the
# folders beside it.
set(AREA_SOURCES
  HandlerPrimitives.cpp
  ZRTestAppHandler.cpp)
set(AREA_TESTS
  HandlerPrimitivesTest.cpp
  TestAppHandlerTest.cpp)
