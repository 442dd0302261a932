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
set(AREA_TESTS
  AnnotationTestSupport.cpp
  ZRAnnotationTest.cpp
  ZRHighlightTest.cpp
  ZRAnnotationColorsTest.cpp
  ZRPDFAnnotationBridgeTest.cpp)
# The tests write text PDFs with qpdf and read written files back with poppler.
set(AREA_TEST_LIBS PkgConfig::QPDF PkgConfig::POPPLER_QT6 SQLite::SQLite3)
