# Proxy trees: detached, archivable pictures of collection hierarchies with
# their publications (built from the library, a folder or an archive, merged
# with another side's tree), and the proxy that shows one record as an item of
# a file browser.
set(AREA_SOURCES
  ZRProxyLibrary.cpp
  ZRPublicationProxy.cpp
  ZRCollectionProxy.cpp
  ZRCollectionProxyTree.cpp
  ZRProxyArchive.cpp
  ZRFolderProxyTree.cpp
  ZRManagedObjectProxy.cpp)
set(AREA_TESTS
  ZRCollectionProxyTreeTest.cpp
  ZRProxyArchiveTest.cpp
  ZRFolderProxyTreeTest.cpp
  ZRManagedObjectProxyTest.cpp)
set(AREA_TEST_LIBS)
