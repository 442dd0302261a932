# manuscript_formatting: a Markdown manuscript of 300 Pandoc citations of 100
# library papers formatted into its formatted copy in the IEEE style of
# Debian's CSL styles, next to pandoc --citeproc on the same file, style and
# papers (as CSL JSON) in the same run; prints the ratio (goal: below 1,
# faster than pandoc).
set(BENCH_SOURCES ManuscriptFormattingBench.cpp)
set(BENCH_LIBS ZRFoundation)
