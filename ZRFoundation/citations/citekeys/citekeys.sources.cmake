# Cite keys: cites and cite groups, the cite-key formats that write cite tags
# and read them back from manuscripts, and the detection of a text's format.
set(AREA_SOURCES
  CitekeyScanning.cpp
  ZRCite.cpp
  ZRCiteGroup.cpp
  ZRCitekeyFormatter.cpp
  ZRCitekeyFormatterBibTeX.cpp
  ZRCitekeyFormatterConTeXt.cpp
  ZRCitekeyFormatterDetection.cpp
  ZRCitekeyFormatterMMD.cpp
  ZRCitekeyFormatterPandoc.cpp
  ZRCitekeyFormatterTomely.cpp
)
set(AREA_TESTS
  CitekeyTestSupport.cpp
  ZRCiteGroupTest.cpp
  ZRCitekeyFormatterTest.cpp
  CiteTagReadingTest.cpp
  CiteTagRoundTripTest.cpp
  CiteTagHostileInputTest.cpp
  PandocPeerTest.cpp
)
