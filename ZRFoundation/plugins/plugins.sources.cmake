# The plug-in core shared by importers, exporters, search engines, fetchers and
# parsers: plug-ins with their settings, operations and synchronous runs, and
# their controllers with the run bookkeeping, progress and rule files.
set(AREA_SOURCES
  ZRPluginOperation.cpp
  ZRPlugin.cpp
  ZRPluginProgress.cpp
  ZRPluginController.cpp
  ZRPluginControllerRuleFiles.cpp)
