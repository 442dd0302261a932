# The manuscript engine's core: the handler base with the registry of handler
# classes, the manuscript record, the manuscript's text, the embedded
# manuscript-info record and the frame every change of a manuscript runs in.
set(AREA_SOURCES
  ZRAppHandler.cpp
  ManuscriptRecord.cpp
  ManuscriptText.cpp
  ManuscriptInfo.cpp
  ManuscriptModification.cpp)
set(AREA_TESTS
  TestDocument.cpp
  HandlerRegistryTest.cpp
  ManuscriptRecordTest.cpp
  ManuscriptTextTest.cpp
  ManuscriptInfoTest.cpp
  ManuscriptModificationTest.cpp)
