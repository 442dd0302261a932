# The handler of word processors that keep citations as fields, on a
# document model: the model interface and a fake word processor in process.
set(AREA_SOURCES
  ZRMWHandler.cpp
  ZRMWFakeWord.cpp
  ZRMWWriterHandler.cpp
  ZRMWVersionHandlers.cpp)
set(AREA_TESTS
  WordHandlerTest.cpp
  WordVersionsTest.cpp)
