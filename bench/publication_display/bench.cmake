# publication_display: the people, container and summary strings of 10k stored
# publications with 1 to 30 authors recomputed through the publication record,
# next to the same publications' columns and author rows read with raw
# sqlite3_* calls in the same run; prints the ratio (goal: at most 3).
set(BENCH_SOURCES PublicationDisplayBench.cpp)
set(BENCH_LIBS ZRFoundation SQLite::SQLite3)
