# The authors controller (authors and their ordered links to publications:
# indexes, merging, counts, sync replay, clean-ups, the user's own record,
# finding and creating authors) and the name-variants controller.
set(AREA_SOURCES
  ZRAuthorsController.cpp
  ZRAuthorsControllerFinding.cpp
  ZRAuthorsControllerMe.cpp
  ZRAuthorsControllerMerge.cpp
  ZRAuthorsControllerUpkeep.cpp
  ZRNameVariantsController.cpp)
set(AREA_TESTS
  AuthorBatchFindingTest.cpp
  AuthorsControllerTest.cpp
  NameVariantsControllerTest.cpp
  RealBibliographyTest.cpp)
