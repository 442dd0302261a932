# xml_engine_readers: a 2,000-entry arXiv Atom answer, a 1,000-hit DBLP
# answer (each hit read twice), a 500-document patent answer, and 2,000-record
# answers of the astrophysics abstract service and of the engineering
# library's gateway (the fixtures' records repeated under new identifiers)
# read into temporary
# publications by the engines' readers, each against libxml2 parsing the same
# bytes and evaluating the same paths in the same run (consolidation left out
# of both arms); prints each ratio (goal: at most 2).
set(BENCH_SOURCES XMLEngineReadersBench.cpp)
set(BENCH_LIBS ZRFoundation LibXml2::LibXml2)
