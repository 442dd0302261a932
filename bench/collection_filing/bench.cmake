# collection_filing: the collections controller's filed and unfiled
# publications of a library of 50,000 publications in 2,000 collections, read
# afresh (publications and collection items), against the two SELECTs it
# reads, run raw with sqlite3_column_* calls into the plain fields of a struct
# in the same run; prints the ratio (goal <= 2), and beside it the ratio to
# the old baseline, the rows read into a map each.
set(BENCH_SOURCES FilingBench.cpp)
set(BENCH_LIBS ZRFoundation SQLite::SQLite3)
