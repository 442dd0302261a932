# refresh_coalescing: 10,000 refresh requests from 4 threads within one second
# through the coalescer (goal: at most 11 refreshes) next to the same requests
# as plain queued QMetaObject::invokeMethod calls (10,000 refreshes); prints
# the cost of a request as a ratio to the plain call (goal: at most 2).
set(BENCH_SOURCES RefreshCoalescingBench.cpp)
set(BENCH_LIBS ZRFoundation)
