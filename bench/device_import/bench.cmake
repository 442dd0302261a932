# device_import: a mobile device's library file of 5,000 publications (with
# their details, containers, authors, collections, notes and highlights)
# imported into a new library, against raw SQLite copying the same rows into
# the same tables of a new library in one transaction, in the same run; prints
# the ratio and the rows each arm stored, and beside them the old baseline's
# ratio, to the library's own import of the same 5,000 temporary publications
# in one transaction (goal <= 1.5).
set(BENCH_SOURCES DeviceImportBench.cpp)
set(BENCH_LIBS ZRFoundation SQLite::SQLite3)
