# A bounded random-mutation fuzz test of the CSL style reader and the
# formatter that runs the styles it reads.
set(AREA_SOURCES)
set(AREA_TESTS
  CSLStyleFuzzTest.cpp
)
