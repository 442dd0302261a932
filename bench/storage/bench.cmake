# storage: 100k inserts in one transaction and 100k point reads through the SQLite
# connection layer, each next to the same work with raw sqlite3_* calls; prints the ratios.
set(BENCH_SOURCES StorageBench.cpp)
set(BENCH_LIBS ZRFoundation SQLite::SQLite3)
