# smart_collections: the reload of a three-rule smart collection (title,
# rating, author) over 50,000 publications, next to the one hand-written
# SELECT of the same members loaded through the same publications controller,
# and that SELECT run with raw sqlite3_* calls; prints the ratios.
set(BENCH_SOURCES SmartCollectionsBench.cpp)
set(BENCH_LIBS ZRFoundation SQLite::SQLite3)
