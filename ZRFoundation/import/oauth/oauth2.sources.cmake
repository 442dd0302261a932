# OAuth 2 for native applications: authorisation code with PKCE through the
# loopback browser, tokens in the secret store, bearer calls with refresh.
set(AREA_SOURCES
  ZROAuth2Client.cpp)
set(AREA_TESTS
  ZROAuth2ClientTest.cpp)
set(AREA_TEST_LIBS http_test_server)
