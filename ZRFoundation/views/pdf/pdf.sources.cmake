# Library annotations over PDF pages: the page view of our own (pages drawn
# through the platform's renderer, overlays in page space), the overlay
# interface and its geometry checks, the note overlay with its attached
# editor, the highlight and the ink overlays, and the reader pane that turns
# the pages of an attached file.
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
  ZRPDFPageViewTest.cpp
  ZRPDFReaderPaneTest.cpp)
set(AREA_TEST_LIBS ui_test_main)
