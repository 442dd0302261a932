# The hand-over of publications to the Bookends reference manager: an EndNote
# XML document delivered in one application event, and the exporter's sheet.
set(AREA_SOURCES
  ZRAppEvent.cpp
  ZRExportOperationBookends.cpp
  ZRExporterBookends.cpp)
set(AREA_TESTS
  BookendsHandOverTest.cpp)
