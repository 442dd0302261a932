# Text helpers of the cite-tag readers: the LaTeX command-tail character set,
# the text before a separator, collapsing runs of blanks.
set(AREA_SOURCES
  CiteTextSupport.cpp)
set(AREA_TESTS
  CiteTextSupportTest.cpp)
