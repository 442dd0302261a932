# What a publication shows: titles, dates and display strings, the container
# and locator strings, people strings, keyword and file values, and the
# composed summary, notes and search texts.
set(AREA_SOURCES
  ZRPublicationDisplaySettings.cpp
  ZRPublicationTexts.cpp
  ZRPublicationContainer.cpp
  ZRPublicationPeople.cpp
  ZRPublicationKeywordsAndFiles.cpp
  ZRPublicationSummary.cpp)
set(AREA_TESTS
  ZRPublicationDisplayTest.cpp
  ZRPublicationPeopleTest.cpp
  ZRPublicationKeywordsTest.cpp)
