# Library locations: which cloud-drive folder or network volume holds a
# library, and the settings file that tells other computers where it lies.
set(AREA_SOURCES
  ZRLibraryLocationController.cpp)
set(AREA_TESTS
  ZRLibraryLocationControllerTest.cpp)
