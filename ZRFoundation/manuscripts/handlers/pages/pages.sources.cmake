# The handlers of Pages 3 and 4 on a document model of their own, and a fake
# Pages in process.
set(AREA_SOURCES
  ZRPGHandler.cpp
  ZRPGFakePages.cpp)
set(AREA_TESTS
  PagesHandlerTest.cpp)
