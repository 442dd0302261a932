# Copying the annotations of one publication's primary file onto another's.
set(AREA_SOURCES
  ZRPublicationsControllerAnnotationMerge.cpp)
set(AREA_TESTS
  AnnotationMergeTest.cpp)
