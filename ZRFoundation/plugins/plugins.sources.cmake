# The plug-in core shared by importers, exporters, search engines, fetchers and
# parsers: plug-ins with their settings, operations and synchronous runs, and
# their controllers with the run bookkeeping, progress and rule files.
set(AREA_SOURCES
  ZRPluginOperation.cpp
  ZRPlugin.cpp
  ZRPluginProgress.cpp
  ZRPluginController.cpp
  ZRPluginControllerRuleFiles.cpp)
set(AREA_TESTS
  ZRPluginTest.cpp
  ZRPluginControllerTest.cpp
  ZRPluginControllerRuleFilesTest.cpp)
set(AREA_TEST_LIBS http_test_server SQLite::SQLite3)
