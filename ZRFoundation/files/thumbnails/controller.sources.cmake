# The thumbnail controller and its per-object operations: the pictures of
# publications, authors and files kept current as persisted background work.
set(AREA_SOURCES
  ZRThumbnailOperationManagedObject.cpp
  ZRThumbnailController.cpp)
set(AREA_TESTS
  ThumbnailControllerTest.cpp)
