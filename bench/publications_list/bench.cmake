# publications_list: the publications controller's author-sorted list of 100k
# publications and a two-word filter over them, each next to the same
# hand-written SQL run with raw sqlite3_* calls in the same run; prints the
# ratios (goal: at most 1.5).
set(BENCH_SOURCES PublicationsListBench.cpp)
set(BENCH_LIBS ZRFoundation SQLite::SQLite3)
