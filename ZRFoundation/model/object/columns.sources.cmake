# Typed access to the columns of a stored object's property dictionary.
set(AREA_SOURCES
  ColumnStorage.cpp)
