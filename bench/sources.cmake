# name -> files and libraries of one benchmark executable.
set(TOMELY_BENCHMARKS_LIST)

# dispatch: queues, zr_dispatch_sync and round trips against mutex and thread baselines.
list(APPEND TOMELY_BENCHMARKS_LIST dispatch)
set(BENCH_dispatch ${CMAKE_CURRENT_SOURCE_DIR}/dispatch/DispatchBench.cpp)
set(BENCH_dispatch_LIBS platform_dispatch)

# foundation_names: name parsing and canonical-key throughput on 100k generated author names.
list(APPEND TOMELY_BENCHMARKS_LIST foundation_names)
set(BENCH_foundation_names ${CMAKE_CURRENT_SOURCE_DIR}/foundation_names/NameThroughputBench.cpp)
set(BENCH_foundation_names_LIBS ZRFoundation)

# storage: 100k inserts in one transaction and 100k point reads through the SQLite
# connection layer, each next to the same work with raw sqlite3_* calls; prints the ratios.
list(APPEND TOMELY_BENCHMARKS_LIST storage)
set(BENCH_storage ${CMAKE_CURRENT_SOURCE_DIR}/storage/StorageBench.cpp)
set(BENCH_storage_LIBS ZRFoundation SQLite::SQLite3)

# mergeloom: merging a patch of 10k inserted rows and one of 10k updated rows, next to
# plain inserts of the same rows; each reports rows per second.
list(APPEND TOMELY_BENCHMARKS_LIST mergeloom)
set(BENCH_mergeloom ${CMAKE_CURRENT_SOURCE_DIR}/mergeloom/MergeBench.cpp)
set(BENCH_mergeloom_LIBS mergeloom_engine)

# csl: one journal article rendered through APA and IEEE (citation and bibliography,
# cold memos), cached term lookups along a three-locale chain, bibliographies of 1,000
# and 10,000 generated items in APA and Chicago author-date (items/s, peak memory),
# and 10,000 single citations.
list(APPEND TOMELY_BENCHMARKS_LIST csl)
set(BENCH_csl ${CMAKE_CURRENT_SOURCE_DIR}/csl/CSLBench.cpp)
set(BENCH_csl_LIBS ZRFoundation)

# coordinator: 100k new publications saved through the store coordinator (nested
# immediate write transactions in one outer transaction) and loaded back as stored
# objects, next to raw sqlite3_* inserts and reads of the same rows; prints the ratios.
list(APPEND TOMELY_BENCHMARKS_LIST coordinator)
set(BENCH_coordinator ${CMAKE_CURRENT_SOURCE_DIR}/coordinator/CoordinatorBench.cpp)
set(BENCH_coordinator_LIBS ZRFoundation SQLite::SQLite3)

# capture: the same writes to a library store with change capture on, with the triggers installed
# but logging off, and without triggers: 20k publications inserted, changed, saved whole and
# deleted statement by statement, and 20k stored objects saved, changed and deleted; prints the
# capture/no-trigger ratios (goal: at most 2).
list(APPEND TOMELY_BENCHMARKS_LIST capture)
set(BENCH_capture ${CMAKE_CURRENT_SOURCE_DIR}/capture/CaptureBench.cpp)
set(BENCH_capture_LIBS ZRFoundation)

# queues: 10k persisted no-op operations through the operation-queue controller (a queue
# event each: made, marked scheduled, running, deleted on finishing), with and without
# making the events, next to 10k operations that persist nothing; operations per second.
list(APPEND TOMELY_BENCHMARKS_LIST queues)
set(BENCH_queues ${CMAKE_CURRENT_SOURCE_DIR}/queues/QueuesBench.cpp)
set(BENCH_queues_LIBS ZRFoundation)
