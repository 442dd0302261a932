# The RTF layer of manuscripts: plain text with the source position and the
# character format of each character, and the source written again with
# spans of its text replaced.
set(AREA_SOURCES
  ZRRTFText.cpp)
set(AREA_TESTS
  ZRRTFTextTest.cpp)
