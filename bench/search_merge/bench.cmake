# search_merge: one batch of 1,000 search results merged into a saved search
# over a library of 50,000 publications through the library's own
# publications controller, next to that controller's look-up of each result
# in the library; prints the ratio, and beside it the old baseline's, the same
# merge and look-ups through a benchmark-made controller.
set(BENCH_SOURCES SearchMergeBench.cpp)
set(BENCH_LIBS ZRFoundation SQLite::SQLite3)
