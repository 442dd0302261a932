# queues: 10k persisted no-op operations through the operation-queue controller (a queue
# event each: made, marked scheduled, running, deleted on finishing), with and without
# making the events, next to 10k operations that persist nothing; operations per second.
set(BENCH_SOURCES QueuesBench.cpp)
set(BENCH_LIBS ZRFoundation)
