# Verification of the library on the user's request: the library database
# rebuilt by a round-trip dump and reopened, and the report of a repair of the
# library's file metadata.
set(AREA_SOURCES
  ZRFileMetadataConsistencyReport.cpp
  ZRLibraryVerificationService.cpp)
set(AREA_TESTS
  ZRLibraryVerificationServiceTest.cpp)
set(AREA_TEST_LIBS SQLite::SQLite3)
