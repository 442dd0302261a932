# The stored publication record: its columns, caches, temporary relations and
# reading states, and the publication type system.
set(AREA_SOURCES
  ZRPublication.cpp
  ZRPublicationTypes.cpp)
set(AREA_TESTS
  ZRPublicationColumnsTest.cpp
  ZRSavedColumnsTest.cpp
  ZRPublicationTest.cpp
  ZRPublicationTypesTest.cpp
  ZRPublicationStoreTest.cpp)
set(AREA_TEST_LIBS SQLite::SQLite3)
