# Usage analytics under the user's consent: the client of the analytics HTTP
# interface and the recorder of library changes.
set(AREA_SOURCES
  ZRMixPanel.cpp
  ZRAnalytics.cpp)
set(AREA_TESTS
  ZRMixPanelTest.cpp
  ZRAnalyticsTest.cpp
  AnalyticsLoopbackRecorderTest.cpp)
set(AREA_TEST_LIBS http_test_server)
