# proposed_paths: the proposed relative path of 100k in-memory file records
# under the default naming syntaxes, Windows mode off and on, next to plain
# QString appends of the same values in the same run; prints the ratios.
set(BENCH_SOURCES ProposedPathsBench.cpp)
set(BENCH_LIBS ZRFoundation)
