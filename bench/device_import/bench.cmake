# device_import: a mobile device's library file of 5,000 publications (with
# their details, containers, authors, collections, notes and highlights)
# imported into a new library, against the library's own import of the same
# 5,000 temporary publications in one transaction, in the same run; prints
# the ratio (goal <= 1.5).
set(BENCH_SOURCES DeviceImportBench.cpp)
set(BENCH_LIBS ZRFoundation)
