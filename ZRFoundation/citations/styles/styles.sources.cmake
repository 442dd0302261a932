# The style library: the style records and their controller over the style
# database, the built-in styles read through their manifest, and the citation
# formatter front end that formats with a style.
set(AREA_SOURCES
  ZRBuiltinStyles.cpp
  ZRCitationFormatter.cpp
  ZRPublicationStyle.cpp
  ZRPublicationStylesController.cpp)
set(AREA_TESTS
  ZRPublicationStyleTest.cpp
  ZRStylePackageTest.cpp
  ZRCitationFormatterTest.cpp)
