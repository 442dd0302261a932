# Record dictionaries onto publications: the online-service record mapping,
# the import-form mapping that recognises records met before, and the match
# of an archived file description against the library's files.
set(AREA_SOURCES
  ZRRecordDictionaryParsing.cpp)
set(AREA_TESTS
  ZRRecordDictionaryParsingTest.cpp)
set(AREA_TEST_LIBS SQLite::SQLite3)
