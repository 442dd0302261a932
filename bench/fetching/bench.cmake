# fetching: a batch-loading array over 100k stored publication uuids, read from
# end to end with one column taken from each object, next to the same rows
# read by one raw SELECT into the plain fields of a struct in the same run;
# prints the ratio (goal: at most 1.5), and beside it the ratio to the old
# baseline, the rows loaded as objects by the store coordinator in one query.
set(BENCH_SOURCES FetchingBench.cpp)
set(BENCH_LIBS ZRFoundation SQLite::SQLite3)
