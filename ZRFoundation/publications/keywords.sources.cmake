# The keywords and tags of a publication, its files, citations and reviews,
# reference lists and the conversion of manuscripts.
set(AREA_SOURCES
  ZRPublicationsControllerAttachments.cpp
  ZRPublicationsControllerKeywords.cpp)
set(AREA_TESTS
  PublicationAttachmentsTest.cpp
  PublicationKeywordsTest.cpp
  ReferenceListTest.cpp)
