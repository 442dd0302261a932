# texlive_import: the .bib files Debian's texlive packages install (about
# 10,700 records in 37 files) imported into a fresh library through the import
# controller, parsed and stored, by a child process of the benchmark whose peak
# resident size is read with wait4; against Debian bibutils' bib2xml reading
# the same files as one concatenated file, also as a child, in the same run.
# Prints the ratio (goal: at most 1) and the import's peak memory (goal: below
# 150 MB). Skipped with a message when the files are not installed.
set(BENCH_SOURCES TexliveImportBench.cpp)
set(BENCH_LIBS ZRFoundation Qt6::Core)
