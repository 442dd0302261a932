# Alerts and sheets that report their end to a callback, the suppression box,
# and the presenters that fill the framework's alert hooks.
set(AREA_SOURCES
  ZRAlerts.cpp)
set(AREA_TESTS
  ZRAlertsTest.cpp)
set(AREA_TEST_LIBS ui_test_main)
