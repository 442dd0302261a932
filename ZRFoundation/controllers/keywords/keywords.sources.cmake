# The keywords controller: keywords and the keyword items of publications,
# indexed by keyword, finding or creating keywords by name, following merged
# keyword changes, and the migration of deprecated keyword rows.
set(AREA_SOURCES
  ZRKeywordsController.cpp
  ZRKeywordsControllerMigration.cpp)
set(AREA_TESTS
  KeywordsControllerTest.cpp
  KeywordLookupsTest.cpp
  KeywordMigrationTest.cpp)
