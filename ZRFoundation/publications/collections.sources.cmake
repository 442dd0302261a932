# The publications controller: the publications of each kind of collection,
# filing publications into collections and out of them, trash and archive.
set(AREA_SOURCES
  ZRPublicationsControllerCollections.cpp
  ZRPublicationsControllerTrash.cpp)
set(AREA_TESTS
  PublicationCollectionsTest.cpp
  PublicationTrashTest.cpp)
