# OAuth 1.0a sign-in: the controller, the page's step logic behind a browser
# interface, and the loopback browser of Linux.
set(AREA_SOURCES
  ZROAuthSheet.cpp
  ZRLoopbackOAuthBrowser.cpp
  ZROAuthController.cpp)
set(AREA_TESTS
  ZROAuthControllerTest.cpp)
set(AREA_TEST_LIBS http_test_server)
