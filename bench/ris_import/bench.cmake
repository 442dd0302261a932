# ris_import: a synchronous RIS import (nothing stored) of a file of 10,000
# records through the import controller, against Debian bibutils' ris2xml
# reading the same file in the same run; prints the ratio (goal: at least as
# fast as ris2xml, a ratio of at most 1).
set(BENCH_SOURCES RISImportBench.cpp)
set(BENCH_LIBS ZRFoundation Qt6::Core)
