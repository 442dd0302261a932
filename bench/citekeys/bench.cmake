# citekeys: format detection over a 1 MB manuscript of prose holding 2,000 cite
# tags of mixed syntaxes, against one QString::indexOf pass for "{" over the same
# text; prints the ratio (goal: at most 10).
set(BENCH_SOURCES CitekeyBench.cpp)
set(BENCH_LIBS ZRFoundation)
