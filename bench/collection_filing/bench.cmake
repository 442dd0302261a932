# collection_filing: the collections controller's filed and unfiled
# publications of a library of 50,000 publications in 2,000 collections, read
# afresh (publications and collection items), against the two SELECTs it
# reads, run raw with sqlite3_* calls in the same run; prints the ratio
# (goal <= 2).
set(BENCH_SOURCES FilingBench.cpp)
set(BENCH_LIBS ZRFoundation SQLite::SQLite3)
