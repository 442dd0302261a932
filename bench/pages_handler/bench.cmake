# pages_handler: a fake Pages manuscript with 500 cite tags, formatted by the
# Pages handler (2 characters Pages counts beyond the body text, so maxOffset
# 3; each replacement 3 styled runs with a paragraph style), next to a loop
# issuing the same document calls directly in the same run; prints the ratio
# (goal: at most 1.2).
set(BENCH_SOURCES PagesHandlerBench.cpp)
set(BENCH_LIBS ZRFoundation)
