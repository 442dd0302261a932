# Record forms of stored objects: the Inkwright JSON record and its reading
# back into import dictionaries, and the plain and online-service XML forms.
set(AREA_SOURCES
  InkwrightJSON.cpp
  ZRInkwrightRepresentation.cpp
  ZRManagedObjectXML.cpp)
set(AREA_TESTS
  InkwrightJSONTest.cpp
  ZRInkwrightRepresentationTest.cpp
  ZRManagedObjectXMLTest.cpp)
