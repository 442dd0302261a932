# The hosted support desk: its signed-on page addresses and the report of a
# crash's details to its discussion API.
set(AREA_SOURCES
  ZRTenderAppController.cpp)
set(AREA_TESTS
  ZRTenderAppControllerTest.cpp)
set(AREA_TEST_LIBS http_test_server)
