# The librarian look-up: newly added publications of low quality pass through
# persisted look-ups that hand those with a DOI to CrossRef.
set(AREA_SOURCES
  ZRInkwrightController.cpp)
set(AREA_TESTS
  ZRInkwrightControllerTest.cpp)
set(AREA_TEST_LIBS http_test_server)
