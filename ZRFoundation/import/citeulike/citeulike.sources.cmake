# The CiteULike importer: a user's library downloaded as BibTeX and imported
# entry by entry, with the sheet's logic for the app layer to draw.
set(AREA_SOURCES
  ZRImporterCiteULike.cpp)
set(AREA_TESTS
  ZRImporterCiteULikeTest.cpp)
set(AREA_TEST_LIBS SQLite::SQLite3 http_test_server)
