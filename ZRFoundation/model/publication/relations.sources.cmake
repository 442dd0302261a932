# Loading the relations the display strings read for a whole list of
# publications with a few queries instead of a few per publication.
set(AREA_SOURCES
  ZRPublicationRelationLoading.cpp)
set(AREA_TESTS
  ZRPublicationRelationLoadingTest.cpp)
