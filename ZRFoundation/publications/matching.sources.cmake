# Completing publications from CrossRef: the batch matching (a DOI found for
# a reference, then the DOI's record merged) and a match with a chosen record.
set(AREA_SOURCES
  ZRPublicationsControllerMatching.cpp)
set(AREA_TESTS
  MatchingTest.cpp)
