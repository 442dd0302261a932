# archive_export: a normal-mode archive package of 500 publications with one
# 1 MB PDF each (copied into the package, then zipped), next to cp of the same
# files into a folder plus Info-ZIP's zip -qr of it in the same run; prints
# the ratio (goal: at most 1.3).
set(BENCH_SOURCES ArchiveExportBench.cpp)
set(BENCH_LIBS ZRFoundation SQLite::SQLite3)
