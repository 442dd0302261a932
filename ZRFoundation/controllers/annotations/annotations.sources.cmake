# The annotations controller: notes, highlights and ink drawings of attached
# files, the files' per-page annotation caches on one mutation queue, copies
# between files, take-over of other libraries' annotations and annotations
# waiting for their file.
set(AREA_SOURCES
  ZRAnnotationsController.cpp)
set(AREA_TESTS
  AnnotationsControllerTest.cpp)
