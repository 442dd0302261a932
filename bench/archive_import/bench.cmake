# archive_import: a version-2 archive package of 1,000 publications with one
# 50 KB PDF each imported into an empty library (records, import-origin rows,
# files copied out and attached), next to unzip -q of the same package in the
# same run, and unzip followed by one committed one-row transaction per
# publication (the floor of the one-transaction-per-publication rule); prints
# both ratios (goal: at most 4 against unzip).
set(BENCH_SOURCES ArchiveImportBench.cpp)
set(BENCH_LIBS ZRFoundation SQLite::SQLite3)
