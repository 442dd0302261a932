# coordinator: 100k new publications saved through the store coordinator (nested
# immediate write transactions in one outer transaction) and loaded back as stored
# objects, next to raw sqlite3_* inserts of the same rows and reads of them into
# the plain fields of a struct (and, the old load baseline, into a map per row);
# prints the ratios.
set(BENCH_SOURCES CoordinatorBench.cpp)
set(BENCH_LIBS ZRFoundation SQLite::SQLite3)
