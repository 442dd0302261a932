# The CSL processor: style and locale model, citation items and names, the
# element tree and its output.
set(AREA_SOURCES
  CSLTextSupport.cpp
  ZRCSLCitationItem.cpp
  ZRCSLConstants.cpp
  ZRCSLDocument.cpp
  ZRCSLElement.cpp
  ZRCSLElementDates.cpp
  ZRCSLElementNames.cpp
  ZRCSLElementOutput.cpp
  ZRCSLElementText.cpp
  ZRCSLLocale.cpp
  ZRCSLName.cpp
  ZRCSLNode.cpp
  ZRCSLStyledText.cpp
)
set(AREA_TESTS
  CSLJSONItem.cpp
  CSLTestSupport.cpp
  ZRCSLLocaleTest.cpp
  ZRCSLNameTest.cpp
  ZRCSLCitationItemTest.cpp
  ZRCSLElementTest.cpp
  ZRCSLOutputTest.cpp
  ZRCSLTextRenderingTest.cpp
)
