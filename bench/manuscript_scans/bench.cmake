# manuscript_scans: the metadata scan of an in-memory document of 1,000
# citation fields over a 10,000-publication library, against the same 1,000
# look-ups by uuid and 1,000 raw inserts of the citation records in one
# transaction (goal <= 3); the cite-tag scan of a 2 MB Markdown manuscript
# with 3,000 tags, against pandoc -f markdown -t json of the same file in the
# same run (goal <= 0.5 of pandoc's time); prints both ratios.
set(BENCH_SOURCES ManuscriptScansBench.cpp)
set(BENCH_LIBS ZRFoundation SQLite::SQLite3)
