# proxytrees: the collection proxy tree of a library of 50,000 publications in
# 2,000 collections (100,000 memberships) built from its rows, and a second
# tree of the same library merged into it, next to one SELECT of the
# membership rows in the same run; prints both ratios.
set(BENCH_SOURCES ProxyTreesBench.cpp)
set(BENCH_LIBS ZRFoundation SQLite::SQLite3)
