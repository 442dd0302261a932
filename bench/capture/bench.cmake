# capture: the same writes to a library store with change capture on, with the triggers installed
# but logging off, and without triggers: 20k publications inserted, changed, saved whole and
# deleted statement by statement, and 20k stored objects saved, changed and deleted; prints the
# capture/no-trigger ratios (goal: at most 2).
set(BENCH_SOURCES CaptureBench.cpp)
set(BENCH_LIBS ZRFoundation)
