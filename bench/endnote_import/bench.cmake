# endnote_import: a synchronous EndNote XML import (nothing stored) of 10,000
# records through the import controller, against Debian bibutils' endx2xml
# reading the same file in the same run; prints the ratio (goal: at least as
# fast as endx2xml, a ratio of at most 1).
set(BENCH_SOURCES EndnoteXMLImportBench.cpp)
set(BENCH_LIBS ZRFoundation Qt6::Core)
