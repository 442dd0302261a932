# The files controller: attached-file records by owner, path and content.
set(AREA_SOURCES
  ZRPDFsController.cpp)
set(AREA_TESTS
  ZRPDFsControllerTest.cpp)
