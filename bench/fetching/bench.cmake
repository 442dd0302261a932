# fetching: a batch-loading array over 100k stored publication uuids, read from
# end to end with one column taken from each object, next to the same rows
# loaded in one query in the same run; prints the ratio (goal: at most 1.5).
set(BENCH_SOURCES FetchingBench.cpp)
set(BENCH_LIBS ZRFoundation SQLite::SQLite3)
