# Authors and ordered authors, keywords and keyword items, citations and
# citation items, and the CSL item mapping of cited publications.
set(AREA_SOURCES
  ZRAuthor.cpp
  ZROrderedAuthor.cpp
  ZRLinkRows.cpp
  ZRKeyword.cpp
  ZRKeywordItem.cpp
  ZRCitation.cpp
  ZRCitationItem.cpp
  ZRCSLItemMapping.cpp)
set(AREA_TESTS
  ../EntityTestSupport.cpp
  ZRAuthorTest.cpp
  ZROrderedAuthorTest.cpp
  ZRKeywordTest.cpp
  ZRCitationTest.cpp
  ZRCSLItemMappingTest.cpp
  ZRCSLStylesTest.cpp)
