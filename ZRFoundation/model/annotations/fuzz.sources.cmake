# A bounded random-mutation fuzz test of reading the annotations out of PDF
# files.
set(AREA_SOURCES)
set(AREA_TESTS
  PDFAnnotationFuzzTest.cpp
)
