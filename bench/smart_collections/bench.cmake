# smart_collections: the reload of a three-rule smart collection (title,
# rating, author) over 50,000 publications through the library's own
# publications controller, next to the one hand-written SELECT of the same
# members loaded through the same controller, and that SELECT run with raw
# sqlite3_* calls; prints the ratios, and beside them the old baseline's, the
# same reload and SELECT through a benchmark-made controller.
set(BENCH_SOURCES SmartCollectionsBench.cpp)
set(BENCH_LIBS ZRFoundation SQLite::SQLite3)
