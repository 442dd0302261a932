# source_list: a source list of 2,000 collections collapsed, expanded and
# painted through the collection cell next to a QTreeView with default
# delegates on the same model (goal: at most 1.5x), and the Add to Collection
# menu of 2,000 collections next to a plain QMenu of the same titles (goal:
# at most 1.5x and under 50 ms).
set(BENCH_SOURCES SourceListBench.cpp)
set(BENCH_LIBS ZRFoundation)
