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
  ../model/files/FileRecordTestSupport.cpp
  ../model/annotations/AnnotationTestSupport.cpp
  ZRExporterTest.cpp
  ZRExportControllerTest.cpp
  ZRExporterPDFTest.cpp
  ZRExportFileServicesTest.cpp)
# The annotated-copy test writes PDFs with qpdf and reads them back with poppler.
set(AREA_TEST_LIBS PkgConfig::QPDF PkgConfig::POPPLER_QT6 SQLite::SQLite3)
