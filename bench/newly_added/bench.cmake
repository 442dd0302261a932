# newly_added: finishing 5,000 publications the companion added (each loaded,
# its "newly_added" cleared, saved and announced, in one transaction) against
# raw prepared UPDATEs of the same rows' "newly_added" in one transaction in
# the same run; prints the ratio (goal <= 10).
set(BENCH_SOURCES NewlyAddedBench.cpp)
set(BENCH_LIBS ZRFoundation SQLite::SQLite3)
