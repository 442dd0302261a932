# shared_folder_sync: 10,000 changed rows of one library synced into another
# through a shared folder (the first library's run, then the second's, each a
# process of sync_e2e_library), against `cp` of the same patch file plus plain
# inserts of the same rows into the second library's database, in the same
# run; prints the ratio (goal: at most 2.5). Needs sync_e2e_library built in
# the same build folder:
#   cmake --build build-bench --target sync_e2e_library bench_shared_folder_sync
set(BENCH_SOURCES SharedFolderSyncBench.cpp)
set(BENCH_LIBS ZRFoundation SQLite::SQLite3)
