# fulltext_rebuild: the rebuild of the full-text indexes of a library of 10,000
# publications with 200 PDFs, until the queue is empty, against recollindex
# over the same metadata texts and PDFs in the same run (goal: no slower than
# recollindex, ratio at most 1); and the controller's query for 10 words that
# match 1,000 of 100,000 documents each, publications answered, against a raw
# FTS5 MATCH and the SQL fetch of the matching publication rows (goal: at most
# 2). Prints the ratios.
set(BENCH_SOURCES FullTextRebuildBench.cpp)
set(BENCH_LIBS ZRFoundation platform_searchindex SQLite::SQLite3 PkgConfig::QPDF)
