# europepmc_reader: one Europe PMC answer of 2,000 records read into temporary
# publications (consolidation left out) next to decoding the same bytes with
# QJsonDocument and reading the same members, in the same run. Prints the
# ratio (goal: at most 2).
set(BENCH_SOURCES EuropePMCReaderBench.cpp)
set(BENCH_LIBS ZRFoundation)
