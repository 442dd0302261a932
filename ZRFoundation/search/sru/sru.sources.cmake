# The SRU catalogue engines, their members' record readers and their settings
# pane.
set(AREA_SOURCES
  ZRSearchEngineSRU.cpp
  ZRSRURecordReaders.cpp
  ZRSRUSettingsWidget.cpp)
set(AREA_TESTS
  SRUEngineTest.cpp
  SRUSettingsViewTest.cpp)
# The settings pane's test needs a QApplication.
set(AREA_TEST_LIBS http_test_server ui_test_main)
