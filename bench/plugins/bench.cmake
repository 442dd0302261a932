# plugins: 10k no-op operations scheduled and finished through a plug-in and its
# controller (the run's bookkeeping, saves counted) against the same operations
# on a bare operation queue; the ratio of the two.
set(BENCH_SOURCES PluginsBench.cpp)
set(BENCH_LIBS ZRFoundation)
