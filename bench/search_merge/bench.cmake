# search_merge: one batch of 1,000 search results merged into a saved search
# over a library of 50,000 publications, next to one indexed DOI lookup per
# result through the same publications controller; prints the ratio.
set(BENCH_SOURCES SearchMergeBench.cpp)
set(BENCH_LIBS ZRFoundation SQLite::SQLite3)
