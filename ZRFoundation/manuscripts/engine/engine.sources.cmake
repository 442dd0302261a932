# The manuscript engine's core: the handler base with the registry of handler
# classes, the manuscript record, the manuscript's text, the embedded
# manuscript-info record, the frame every change of a manuscript runs in, and
# the citations: resolving what they name, their XML and tags, inserting them
# and reading them back.
set(AREA_SOURCES
  ZRAppHandler.cpp
  ManuscriptRecord.cpp
  ManuscriptText.cpp
  ManuscriptInfo.cpp
  ManuscriptModification.cpp
  CitekeyResolution.cpp
  CitationTags.cpp
  CitationInsertion.cpp
  FormattedReferences.cpp
  FormattedCopies.cpp
  ManuscriptFormatting.cpp
  ManuscriptScans.cpp
  ManuscriptReading.cpp)
set(AREA_TESTS
  TestDocument.cpp
  HandlerRegistryTest.cpp
  ManuscriptRecordTest.cpp
  ManuscriptTextTest.cpp
  ManuscriptInfoTest.cpp
  ManuscriptModificationTest.cpp
  ManuscriptCitationsTest.cpp
  ManuscriptFormattingTest.cpp)
