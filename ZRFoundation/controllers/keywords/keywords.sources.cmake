# The keywords controller: keywords and the keyword items of publications,
# indexed by keyword, and finding or creating keywords by name.
set(AREA_SOURCES
  ZRKeywordsController.cpp)
set(AREA_TESTS
  KeywordsControllerTest.cpp)
