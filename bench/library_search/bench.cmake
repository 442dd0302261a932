# library_search: the companion's library search over a generated library of
# 50,000 publications (titles, authors, journals, keywords, summaries,
# ratings) and its publication index, for ten typed texts: from startQuery
# to the first 50 scored publications, and to every hit of the publication
# index scored and ordered, next to a plain FTS5 MATCH on the same index
# file (LIMIT 50, and without a limit) with the SQL fetch of the same
# Publication rows into plain structs, in the same run. Each arm's hits are
# checked against the other's. Prints the ratios and the milliseconds to the
# first batch.
# Goals: at most 2.5x raw, and under 150 ms to the first batch.
set(BENCH_SOURCES LibrarySearchBench.cpp)
set(BENCH_LIBS quotiva_core SQLite::SQLite3)
