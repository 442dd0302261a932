# fulltext: 100 prefix AND queries through ZRSearchIndex (first 50 hits, and
# all hits) on a publication index of 100,000 metadata texts and a PDF index
# of the text of 10,000 PDFs, next to a plain FTS5 MATCH ... LIMIT 50 (and
# without the limit) on the same rows in the same run; 10,000 adds of 1 KB
# texts against raw FTS5 inserts with the same commits; 1,000 removals
# through the index server against in process. Prints the ratios (goals:
# at most 1.5 against FTS5, under 20 ms a query, under 2 ms more a removal).
set(BENCH_SOURCES FullTextBench.cpp)
set(BENCH_LIBS ZRFoundation platform_searchindex SQLite::SQLite3 PkgConfig::QPDF)
