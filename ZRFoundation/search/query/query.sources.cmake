# The query language: tokens, term trees, field codes and their renderings.
set(AREA_SOURCES
  ZRQueryParser.cpp
  ZRQueryTerm.cpp
  ZRQueryTermToken.cpp)
set(AREA_TESTS
  QueryLanguageTest.cpp
  QueryHostileInputTest.cpp
  QueryRealIdentifiersTest.cpp)
