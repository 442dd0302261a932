# The fallback handler of any front application, its capabilities from the
# support table in the program's resources.
set(AREA_SOURCES
  ZRGenericAppHandler.cpp)
set(AREA_TESTS
  GenericAppHandlerTest.cpp)
