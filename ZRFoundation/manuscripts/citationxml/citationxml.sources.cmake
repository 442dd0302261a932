# The compact XML of a citation, its publications and their people, carried
# beside each citation in manuscripts that keep metadata.
set(AREA_SOURCES
  ZRCitationPartialXML.cpp)
set(AREA_TESTS
  CitationPartialXMLTest.cpp)
