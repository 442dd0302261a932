# sync_listing: a Patches folder of 661 patch files listed through the
# shared-folder transport's blocking listing, against directory_iterator with
# a stat of each entry on the same folder, in the same run; prints the ratio
# (goal: at most 3).
set(BENCH_SOURCES SyncListingBench.cpp)
set(BENCH_LIBS ZRFoundation)
