# The publications controller: deleting a whole batch of publications with
# their dependents in a few statements per table (emptying the trash).
set(AREA_SOURCES
  ZRPublicationsControllerBatchDeletion.cpp)
set(AREA_TESTS
  BatchDeletionTest.cpp)
