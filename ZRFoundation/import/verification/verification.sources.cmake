# The record steps of the library verification: counts, order numbers,
# derived strings, checksums and missing marks, the repair of file metadata
# and of collections that lost their parent.
set(AREA_SOURCES
  ZRLibraryVerificationRecords.cpp)
set(AREA_TESTS
  LibraryVerificationRecordsTest.cpp)
