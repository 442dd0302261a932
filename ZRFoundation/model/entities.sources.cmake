# Authors and ordered authors, keywords and keyword items, citations and
# citation items, the CSL item mapping of cited publications, and the
# scripting access to stored objects.
set(AREA_SOURCES
  ModelSupport.cpp
  EntitySupport.cpp
  ZRPublicationProtocol.cpp
  ZRAuthor.cpp
  ZROrderedAuthor.cpp
  ZRKeyword.cpp
  ZRKeywordItem.cpp
  ZRCitation.cpp
  ZRCitationItem.cpp
  ZRCSLItemMapping.cpp
  ZRPublicationCSLExtensions.cpp
  ManagedObjectScripting.cpp)
set(AREA_TESTS
  EntityTestSupport.cpp
  ZRAuthorTest.cpp
  ZROrderedAuthorTest.cpp
  ZRKeywordTest.cpp
  ZRCitationTest.cpp
  ZRCSLItemMappingTest.cpp
  ZRCSLStylesTest.cpp
  ManagedObjectScriptingTest.cpp)
