# The web parsers: the parser base and its operation, the controller that
# chooses, starts and registers them and keeps their rule files, and the
# DOI, meta-tag and PDF-link parsers.
set(AREA_SOURCES
  ZRWebParser.cpp
  ZRWebParserController.cpp
  ZRWebParserDOI.cpp
  ZRWebParserDublinCore.cpp
  ZRWebParserNotifications.cpp
  ZRWebParserPDF.cpp)
set(AREA_TESTS
  WebParserTest.cpp
  WebParserDOITest.cpp
  WebParserDublinCoreTest.cpp
  WebParserPDFTest.cpp
  WebParserControllerTest.cpp)
