# coordinator: 100k new publications saved through the store coordinator (nested
# immediate write transactions in one outer transaction) and loaded back as stored
# objects, next to raw sqlite3_* inserts and reads of the same rows; prints the ratios.
set(BENCH_SOURCES CoordinatorBench.cpp)
set(BENCH_LIBS ZRFoundation SQLite::SQLite3)
