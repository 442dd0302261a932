# sync_merge: a patch of 10k inserted publications merged into a library
# through the whole bridge (validation, suspending the store, the session,
# the replay into live objects, the clean-up), next to the merge engine alone
# and plain inserts of the same rows in the same run; prints the bridge's ratio
# to the engine and both merges' speed against the inserts (goal >= 0.5).
set(BENCH_SOURCES SyncMergeBench.cpp)
set(BENCH_LIBS ZRFoundation mergeloom_engine SQLite::SQLite3)
