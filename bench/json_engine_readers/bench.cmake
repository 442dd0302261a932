# json_engine_readers: the ACM Digital Library, book search and newspaper
# article readers, each on a 2,000-record answer (the fixture's records
# repeated under new identifiers) read into temporary publications
# (consolidation left out of both arms), against decoding the same bytes with
# QJsonDocument and reading the same members into plain values, in the same
# run; prints each ratio (goal: at most 2).
set(BENCH_SOURCES JSONEngineReadersBench.cpp)
set(BENCH_LIBS ZRFoundation)
