# Unpacking a whole ZIP archive into a private temporary folder and handing
# out its members, for the import of archive packages.
set(AREA_SOURCES
  ZRDittoUnarchiver.cpp)
set(AREA_TESTS
  ZRDittoUnarchiverTest.cpp)
