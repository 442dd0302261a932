# Annotations of attached files (notes, highlights, ink, hyperlinks), their
# colours and geometry, reviews, and the bridge to the annotations of PDF
# pages and files.
set(AREA_SOURCES
  ZRAnnotation.cpp
  ZRAnnotationGeometry.cpp
  ZRAnnotationColors.cpp
  ZRHighlight.cpp
  ZRNote.cpp
  ZRInkAnnotation.cpp
  ZRReview.cpp
  ZRPDFAnnotationBridge.cpp)
set(AREA_TESTS)
set(AREA_TEST_LIBS)
