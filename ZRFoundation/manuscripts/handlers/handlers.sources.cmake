# The handlers' primitives (documents through the scripting bridge, key
# presses, pasting through the pasteboard) and the handlers of applications:
# so far the test handler, whose fake manuscript lives in the library.
set(AREA_SOURCES
  HandlerPrimitives.cpp
  ZRTestAppHandler.cpp)
set(AREA_TESTS
  HandlerPrimitivesTest.cpp
  TestAppHandlerTest.cpp)
