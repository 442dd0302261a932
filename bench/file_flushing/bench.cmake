# file_flushing: 300 files of 200 KB made durable in batches of 20, as an
# import puts its attachments in place, through syncEachToDisk and through
# one fdatasync after another in the same run; prints the ratio.
set(BENCH_SOURCES FileFlushingBench.cpp)
set(BENCH_LIBS ZRFoundation)
