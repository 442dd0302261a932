# Watched import folders: registered folders kept as bookmarks in the user
# defaults, their new files moved into "Imported" and handed to the host.
set(AREA_SOURCES
  ZRWatchedFolderController.cpp)
set(AREA_TESTS
  ZRWatchedFolderControllerTest.cpp)
