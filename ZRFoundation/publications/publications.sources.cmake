# The publications controller: creating publications and changing their
# status, lookups, filtered and sorted lists, containers and chapters, the
# people of a publication, and deleting a publication with its dependents.
set(AREA_SOURCES
  ZRPublicationsController.cpp
  ZRPublicationsControllerAuthors.cpp
  ZRPublicationsControllerBundles.cpp
  ZRPublicationsControllerDeletion.cpp
  ZRPublicationsControllerFiltering.cpp
  ZRPublicationsControllerLookups.cpp)
set(AREA_TESTS
  ChangeLogSessionTest.cpp
  GeneratedLibraryCheckTest.cpp
  PublicationBundlesTest.cpp
  PublicationDeletionTest.cpp
  PublicationFilteringTest.cpp
  PublicationLookupsTest.cpp
  PublicationPeopleTest.cpp
  PublicationsControllerCoreTest.cpp)
