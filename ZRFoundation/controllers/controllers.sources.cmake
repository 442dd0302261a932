# The entity controllers of the small entities: citations and their items,
# bookmarks, usage events, and the base of the model services.
set(AREA_SOURCES
  ZRBookmarksController.cpp
  ZRCitationsController.cpp
  ZRManagedObjectsService.cpp
  ZRUsageController.cpp)
set(AREA_TESTS
  RealLibraryTest.cpp
  ZRCitationsControllerTest.cpp)
