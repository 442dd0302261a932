# Record forms of stored objects: the Inkwright JSON record and its reading
# back into import dictionaries, the light publication record, and the plain
# and online-service XML forms.
set(AREA_SOURCES
  InkwrightJSON.cpp
  ZRInkwrightRepresentation.cpp
  ZRLightPublication.cpp
  ZRManagedObjectXML.cpp)
set(AREA_TESTS
  InkwrightJSONTest.cpp
  ZRInkwrightRepresentationTest.cpp
  ZRLightPublicationTest.cpp
  ZRManagedObjectXMLTest.cpp)
