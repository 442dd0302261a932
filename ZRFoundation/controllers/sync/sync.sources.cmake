# The sync-event controller: identifiers, URLs, repository records, online ids
# and sections of library objects, and the source constants.
set(AREA_SOURCES
  ZRSyncController.cpp)
set(AREA_TESTS
  ZRSyncControllerTest.cpp)
