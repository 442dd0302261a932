# checkpoint_upload: a compressed checkpoint of a library of about 200 MB built
# and sent into a shared folder (online backup inside a library transaction,
# the open revision stripped, vacuum, zip, copy), against sqlite3's .backup and
# VACUUM, Info-ZIP's zip and cp of the same file, in the same run; prints the
# ratio (goal: at most 1.3).
set(BENCH_SOURCES CheckpointUploadBench.cpp)
set(BENCH_LIBS ZRFoundation)
