# keywords_index: the keywords controller's tag index over 200,000 tag items
# (50,000 publications, 5,000 keywords), loaded by its one query and filed by
# keyword, against the same SELECT read raw with sqlite3_column_* calls into
# the plain fields of a struct in the same run; prints the ratio (goal <= 2),
# and beside it the ratio to the old baseline, the rows read into a map each.
set(BENCH_SOURCES KeywordsIndexBench.cpp)
set(BENCH_LIBS ZRFoundation SQLite::SQLite3)
