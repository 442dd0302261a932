# What identifies a publication and moves it as a whole: identifiers and
# addresses per source, citation keys, orderings and duplicate matching,
# the complete dictionary form, merging, temporary copies and reset, and the
# hosted copies of its files.
set(AREA_SOURCES
  ZRPublicationIdentifiers.cpp
  ZRPublicationMatching.cpp
  ZRPublicationDictionary.cpp
  ZRPublicationMerge.cpp
  ZRPublicationHostedFiles.cpp)
set(AREA_TESTS
  ZRPublicationIdentifiersTest.cpp
  ZRPublicationMatchingTest.cpp
  ZRPublicationDictionaryTest.cpp
  ZRPublicationMergeTest.cpp
  ZRPublicationHostedFilesTest.cpp)
set(AREA_TEST_LIBS SQLite::SQLite3)
