# xml_engine_readers: a 2,000-entry arXiv Atom answer (the fixture's entries
# repeated under new identifiers) read into temporary publications by the
# engine's entry reader, against libxml2 parsing the same bytes and reading
# the same elements of each entry in the same run (consolidation left out of
# both arms); prints the ratio (goal: at most 2).
set(BENCH_SOURCES XMLEngineReadersBench.cpp)
set(BENCH_LIBS ZRFoundation LibXml2::LibXml2)
