# What every kind of publication record answers (the publication protocol), its
# CSL item extensions, and the light publication record.
set(AREA_SOURCES
  ZRPublicationProtocol.cpp
  ZRPublicationCSLExtensions.cpp
  ZRLightPublication.cpp)
set(AREA_TESTS
  ZRLightPublicationTest.cpp)
