# crossref_records: a recorded-shape batch answer of 1,000 unixref records (the
# seven kinds of the test fixtures, renumbered) turned into new publications
# against an empty library, next to libxml2 parsing the same answer and
# selecting its record nodes in the same run; prints the ratio (goal: at most 10).
set(BENCH_SOURCES CrossRefRecordsBench.cpp)
set(BENCH_LIBS ZRFoundation SQLite::SQLite3 LibXml2::LibXml2)
