# Sheets of their own: the proxy report sheet.
set(AREA_SOURCES
  ZRProxyReportSheet.cpp)
set(AREA_TESTS
  ZRProxyReportSheetTest.cpp)
set(AREA_TEST_LIBS ui_test_main http_test_server Qt6::Test)
