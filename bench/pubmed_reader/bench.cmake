# pubmed_reader: a 2,000-record efetch answer (the recorded PubMed articles
# repeated under new PMIDs) read into temporary publications by the record
# reader, against libxml2 parsing the same bytes and evaluating the reader's
# paths on each record in the same run (consolidation left out of both arms);
# prints the ratio (goal: at most 2).
set(BENCH_SOURCES PubmedReaderBench.cpp)
set(BENCH_LIBS ZRFoundation LibXml2::LibXml2)
