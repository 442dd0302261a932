# bibtex_import: a synchronous BibTeX import (nothing stored) of 10,000 entries
# (xampl.bib's entries repeated under new keys) through the import controller,
# against Debian bibutils' bib2xml reading the same file in the same run;
# prints the ratio (goal: at least as fast as bib2xml, a ratio of at most 1).
set(BENCH_SOURCES BibTeXImportBench.cpp)
set(BENCH_LIBS ZRFoundation Qt6::Core)
