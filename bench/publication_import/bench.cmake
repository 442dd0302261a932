# publication_import: 1,000 temporary publications (3 authors, 2 keywords, one
# file each) stored by the publications controller in one outer transaction,
# against the same rows inserted with prepared raw SQL and against one
# transaction per publication, in the same run; prints both ratios (goals:
# import <= 3x raw, per-publication transactions >= 10x the single one).
set(BENCH_SOURCES PublicationImportBench.cpp)
set(BENCH_LIBS ZRFoundation SQLite::SQLite3)
