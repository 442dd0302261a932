# mergeloom: merging a patch of 10k inserted rows and one of 10k updated rows, next to
# plain inserts of the same rows; each reports rows per second.
set(BENCH_SOURCES MergeBench.cpp)
set(BENCH_LIBS mergeloom_engine)
