# The library volume's node tree: the node kinds, the grouping levels and the
# folder-name rule, the folder and file nodes over the library, the node
# configuration and the exported BibTeX files.
set(AREA_SOURCES
  ZRLibraryFileSystemNode.cpp
  ZRLibraryFileSystemNodes.cpp
  ZRLibraryFileSystemTree.cpp)
set(AREA_TESTS
  VolumeNodeNamesTest.cpp
  VolumeNodeTreeTest.cpp)
