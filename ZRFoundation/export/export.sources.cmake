# The export frame: exporter and export-operation bases with the shared scope,
# the export controller, and the attached-file exporter with its copying and
# the services it asks for files, names and annotated PDFs.
set(AREA_SOURCES
  ZRExportOperation.cpp
  ZRExportScopeChooser.cpp
  ZRExporter.cpp
  ZRExportController.cpp
  ZRExportFileServices.cpp
  ZRExportOperationPDF.cpp
  ZRExporterPDF.cpp
  ZRExporterPDFCopying.cpp)
set(AREA_TESTS
  ../model/EntityTestSupport.cpp
  ZRExporterTest.cpp
  ZRExportControllerTest.cpp
  ZRExporterPDFTest.cpp)
set(AREA_TEST_LIBS SQLite::SQLite3)
