# bibtex_parse: a 5 MB .bib (xampl.bib's entries under new keys and generated
# entries with accents) read by our parser, by Debian's python3-bibtexparser
# (goal: at least 10 times faster) and by a bare btparse walk without any
# conversion (goal: at most 2 times slower); prints both ratios.
set(BENCH_SOURCES BibTeXParseBench.cpp)
# btparse comes first: it exports "comment", as libxml2 does, and the bare
# walk runs in this process.
set(BENCH_LIBS tomely_btparse_records ZRFoundation Qt6::Core)
