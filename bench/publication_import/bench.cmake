# publication_import: 1,000 temporary publications (3 authors, 2 keywords, one
# file each) stored by the publications controller in one outer transaction
# and in one transaction per publication, against the same rows inserted with
# prepared raw SQL in one transaction and in one per publication, and against
# a page appended to a file and flushed to disk once per publication in the
# same run; prints the import's ratio to the raw inserts (goal <= 2.5), the
# flushes per publication that one transaction per publication costs above
# the raw commits (goal <= 1), and the old baseline's ratio of one transaction
# per publication to one for all.
set(BENCH_SOURCES PublicationImportBench.cpp)
set(BENCH_LIBS ZRFoundation SQLite::SQLite3)
