# The library volume's node tree: the node kinds, the grouping levels and the
# folder-name rule, the folder and file nodes over the library, the node
# configuration, the exported BibTeX files and the node icons.
set(AREA_SOURCES
  ZRLibraryFileSystemNode.cpp
  ZRLibraryFileSystemNodes.cpp
  ZRLibraryFileSystemCollectionNodes.cpp
  ZRLibraryFileSystemIcons.cpp
  ZRLibraryFileSystemIconArt.cpp
  ZRLibraryFileSystemTree.cpp)
set(AREA_TESTS
  VolumeNodeNamesTest.cpp
  VolumeNodeTreeTest.cpp
  VolumeNodeIconsTest.cpp
  VolumeLibraryCheckTest.cpp
  VolumeCollectionNodesTest.cpp)
