# authors_index: the authors controller's in-memory index of 200,000
# ordered-author links (by publication and by author, built from one join)
# against the same join read raw with sqlite3_column_* calls into the plain
# fields of a struct in the same run; prints the ratio (goal <= 2), and beside
# it the ratio to the old baseline, the join read into a map per row.
set(BENCH_SOURCES AuthorsIndexBench.cpp)
set(BENCH_LIBS ZRFoundation SQLite::SQLite3)
