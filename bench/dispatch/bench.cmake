# dispatch: queues, zr_dispatch_sync and round trips against mutex and thread baselines.
set(BENCH_SOURCES DispatchBench.cpp)
set(BENCH_LIBS platform_dispatch)
