# publications: 100k stored publications loaded through the store coordinator as
# ZRPublication objects, five display columns read from each, next to the same
# rows read with raw sqlite3_* calls into the plain fields of a struct in the
# same run (goal: at most 2 times), and into a map per row (the old baseline);
# prints the ratios.
set(BENCH_SOURCES PublicationsBench.cpp)
set(BENCH_LIBS ZRFoundation SQLite::SQLite3)
