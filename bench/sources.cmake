# name -> files and libraries of one benchmark executable.
set(TOMELY_BENCHMARKS_LIST)
