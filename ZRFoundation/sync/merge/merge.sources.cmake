# Merging a downloaded library database: the session over the change-log
# merge engine, the merge context (validation, suspension, replay, clean-up),
# the revision queries, this computer's identity and the merging service.
set(AREA_SOURCES
  ZRMerge.cpp
  ZRMergeContext.cpp
  ZRMergeContextQueries.cpp
  ZRMergeContextIdentity.cpp
  ZRRevisionControl.cpp
  ZRDatabaseMerging.cpp
  ZRSampleLibraryCleanup.cpp)
set(AREA_TESTS
  ZRMergeSessionTest.cpp
  ZRMergeContextTest.cpp
  ZRRevisionControlTest.cpp
  ZRMergeIdentityTest.cpp
  ZRDatabaseMergingTest.cpp
  MergeRealCheckTest.cpp
  ZRSampleLibraryCleanupTest.cpp)
set(AREA_TEST_LIBS SQLite::SQLite3 mergeloom_engine)
