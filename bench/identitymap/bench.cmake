# identitymap: 100k uuid lookups of attached-file records through the files
# controller, hits answered by its identity map and misses that load the row,
# next to a plain std::unordered_map lookup and a raw SELECT by uuid read into
# the plain fields of a struct in the same run; prints the ratios (goals: hits
# <= 5x the map, misses <= 1.5x the SELECT), and the misses against the old
# baseline, the SELECT read into a map per row.
set(BENCH_SOURCES IdentityMapBench.cpp)
set(BENCH_LIBS ZRFoundation SQLite::SQLite3)
