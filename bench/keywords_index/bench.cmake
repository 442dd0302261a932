# keywords_index: the keywords controller's tag index over 200,000 tag items
# (50,000 publications, 5,000 keywords), loaded by its one query and filed by
# keyword, against the same SELECT read raw with sqlite3_* calls into Qt
# values in the same run; prints the ratio (goal <= 2).
set(BENCH_SOURCES KeywordsIndexBench.cpp)
set(BENCH_LIBS ZRFoundation SQLite::SQLite3)
