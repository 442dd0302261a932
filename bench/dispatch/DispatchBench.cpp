// What the dispatch layer costs next to doing the same work without it.
#include "platform/dispatch/ZRDispatch.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

constexpr std::intptr_t marker = 3;

ZRDispatchQueue markedQueue()
{
    return zr_dispatch_queue_create(QStringLiteral("com.halvorsek.bench.dispatch"), marker);
}

// Baseline: the block called directly.
void BM_DirectCall(benchmark::State& state)
{
    int counter = 0;
    const ZRDispatchBlock block = [&] { ++counter; };
    for (auto _ : state)
        block();
    benchmark::DoNotOptimize(counter);
}
BENCHMARK(BM_DirectCall);

// Baseline: the block called under an uncontended mutex, the cheapest way to
// serialise it without a queue.
void BM_MutexGuardedCall(benchmark::State& state)
{
    int counter = 0;
    std::mutex mutex;
    const ZRDispatchBlock block = [&] { ++counter; };
    for (auto _ : state) {
        std::lock_guard lock(mutex);
        block();
    }
    benchmark::DoNotOptimize(counter);
}
BENCHMARK(BM_MutexGuardedCall);

// A nested zr_dispatch_sync from a block already on the queue: runs inline.
void BM_ZRDispatchSyncInline(benchmark::State& state)
{
    const ZRDispatchQueue queue = markedQueue();
    int counter = 0;
    const ZRDispatchBlock block = [&] { ++counter; };
    queue.sync([&] {
        for (auto _ : state)
            zr_dispatch_sync(queue, marker, block);
    });
    benchmark::DoNotOptimize(counter);
}
BENCHMARK(BM_ZRDispatchSyncInline);

// zr_dispatch_sync from outside onto an idle queue: the queue admits the
// caller, which runs the block on its own thread.
void BM_ZRDispatchSyncFromOutside(benchmark::State& state)
{
    const ZRDispatchQueue queue = markedQueue();
    int counter = 0;
    const ZRDispatchBlock block = [&] { ++counter; };
    for (auto _ : state)
        zr_dispatch_sync(queue, marker, block);
    benchmark::DoNotOptimize(counter);
}
BENCHMARK(BM_ZRDispatchSyncFromOutside);

// zr_dispatch_sync behind an async block: the caller waits for a worker thread
// to finish and hand the queue over.
void BM_ZRDispatchSyncCrossThread(benchmark::State& state)
{
    const ZRDispatchQueue queue = markedQueue();
    int counter = 0;
    const ZRDispatchBlock block = [&] { ++counter; };
    for (auto _ : state) {
        queue.async(block);
        zr_dispatch_sync(queue, marker, block);
    }
    benchmark::DoNotOptimize(counter);
}
BENCHMARK(BM_ZRDispatchSyncCrossThread)->UseRealTime();

// Baseline for a round trip: one dedicated thread woken through a mutex and a
// condition variable, answering the same way.
void BM_ThreadRoundTripBaseline(benchmark::State& state)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool request = false;
    bool reply = false;
    bool stop = false;
    std::thread worker([&] {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return request || stop; });
            if (stop)
                return;
            request = false;
            reply = true;
            changed.notify_all();
        }
    });
    for (auto _ : state) {
        std::unique_lock lock(mutex);
        request = true;
        changed.notify_all();
        changed.wait(lock, [&] { return reply; });
        reply = false;
    }
    {
        std::lock_guard lock(mutex);
        stop = true;
    }
    changed.notify_all();
    worker.join();
}
BENCHMARK(BM_ThreadRoundTripBaseline)->UseRealTime();

// An async block that signals back: queue, pool worker, semaphore.
void BM_AsyncRoundTrip(benchmark::State& state)
{
    const ZRDispatchQueue queue = markedQueue();
    const ZRDispatchSemaphore done(0);
    for (auto _ : state) {
        queue.async([&] { done.signal(); });
        done.wait();
    }
}
BENCHMARK(BM_AsyncRoundTrip)->UseRealTime();

// Many async blocks on one serial queue, then one barrier to wait for them.
void BM_SerialAsyncThroughput(benchmark::State& state)
{
    const ZRDispatchQueue queue = markedQueue();
    const int blocks = static_cast<int>(state.range(0));
    int counter = 0;
    for (auto _ : state) {
        for (int i = 0; i < blocks; ++i)
            queue.async([&] { ++counter; });
        queue.barrierSync([] {});
    }
    benchmark::DoNotOptimize(counter);
    state.SetItemsProcessed(state.iterations() * blocks);
}
BENCHMARK(BM_SerialAsyncThroughput)->Arg(1000)->UseRealTime();

// The same blocks spread over a concurrent queue and waited for with a group.
void BM_ConcurrentAsyncThroughput(benchmark::State& state)
{
    const ZRDispatchQueue queue = ZRDispatchQueue::create(
        QStringLiteral("com.halvorsek.bench.concurrent"), ZRDispatchQueueAttributes::Concurrent);
    const int blocks = static_cast<int>(state.range(0));
    std::atomic<int> counter{0};
    for (auto _ : state) {
        ZRDispatchGroup group;
        for (int i = 0; i < blocks; ++i)
            group.async(queue, [&] { counter.fetch_add(1, std::memory_order_relaxed); });
        group.wait();
    }
    state.SetItemsProcessed(state.iterations() * blocks);
}
BENCHMARK(BM_ConcurrentAsyncThroughput)->Arg(1000)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
