# elsevier_reader: a 2,000-entry Scopus answer (the recorded entries repeated
# under new eids) read into temporary publications by the Scopus reader,
# against libxml2 parsing the same bytes and evaluating the reader's paths on
# each entry in the same run (consolidation left out of both arms); prints the
# ratio (goal: at most 2).
set(BENCH_SOURCES ElsevierReaderBench.cpp)
set(BENCH_LIBS ZRFoundation LibXml2::LibXml2)
