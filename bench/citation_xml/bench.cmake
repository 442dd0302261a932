# citation_xml: 10,000 citation elements (three publications of four authors
# each) written, read back and matched against a 50,000-publication library,
# against libxml2 parsing the same texts plus direct SQL look-ups of each
# cited publication by uuid, then by DOI where the uuid finds nothing (one
# citation in ten names a first publication under another library's uuid);
# prints the ratio (goal <= 2).
set(BENCH_SOURCES CitationXMLBench.cpp)
set(BENCH_LIBS ZRFoundation SQLite::SQLite3 LibXml2::LibXml2)
