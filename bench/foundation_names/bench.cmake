# foundation_names: name parsing and canonical-key throughput on 100k generated author names.
set(BENCH_SOURCES NameThroughputBench.cpp)
set(BENCH_LIBS ZRFoundation)
