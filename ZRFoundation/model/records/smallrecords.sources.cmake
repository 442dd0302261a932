# The records kept in member fields: bookmarks, name variants and
# collaborative properties.
set(AREA_SOURCES
  ZRFieldRecord.cpp
  ZRBookmark.cpp
  ZRNameVariant.cpp
  ZRCollaborativeProperty.cpp)
set(AREA_TESTS
  ZRSmallRecordsTest.cpp)
set(AREA_TEST_LIBS SQLite::SQLite3)
