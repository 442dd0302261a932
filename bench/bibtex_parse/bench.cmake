# bibtex_parse: a 5 MB .bib (xampl.bib's entries under new keys and generated
# entries with accents) read by our parser, by Debian's python3-bibtexparser
# (goal: at least 10 times faster) and by a bare btparse walk without any
# conversion (goal: at most 2 times slower); prints both ratios.
set(BENCH_SOURCES BibTeXParseBench.cpp)
set(BENCH_LIBS ZRFoundation ${TOMELY_BTPARSE_LIBRARY} Qt6::Core)
