# Bounded random-mutation fuzz tests of the importers' readers: BibTeX, RIS,
# EndNote tagged, MEDLINE, EndNote XML and archive packages, each from the
# bytes of a file to the records it makes.
set(AREA_SOURCES)
set(AREA_TESTS
  ImporterFuzzTest.cpp
)
