# Library annotations over PDF pages: the page view of our own (pages drawn
# through the platform's renderer, overlays in page space), the overlay
# interface and its geometry checks, the note overlay with its attached
# editor, the highlight and the ink overlays.
set(AREA_SOURCES
  ZRPDFAnnotationOverlay.cpp
  ZRPDFHighlight.cpp
  ZRPDFInk.cpp
  ZRPDFNote.cpp
  ZRPDFPageView.cpp
  ZRPDFReaderPane.cpp)
set(AREA_TESTS
  ZRPDFOverlayGeometryTest.cpp
  ZRPDFHighlightTest.cpp
  ZRPDFInkTest.cpp
  ZRPDFNoteTest.cpp
  ZRPDFPageViewTest.cpp)
set(AREA_TEST_LIBS ui_test_main)
