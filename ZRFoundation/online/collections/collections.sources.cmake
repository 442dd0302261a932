# The online client's shared collections and reading list: refreshing them
# from the service, creating, renaming and leaving them; the online copies of
# publications: storing and updating them from records, adding library
# publications, removing and detaching copies, patches and their merging;
# local edits of watched copies and collections sent to the service.
set(AREA_SOURCES
  ZRTomelyOnlinePatchSemaphore.cpp
  ZRTomelyOnlineCollectionRequests.cpp
  ZRTomelyOnlineCopyRequests.cpp
  ZRTomelyOnlineChangeObservation.cpp)
set(AREA_TESTS
  ZRTomelyOnlinePatchSemaphoreTest.cpp
  ZRTomelyOnlineCollectionsTest.cpp
  ZRTomelyOnlineCopiesTest.cpp
  ZRTomelyOnlineChangeObservationTest.cpp)
set(AREA_TEST_LIBS http_test_server)
