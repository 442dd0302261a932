/*
 * Tests the rules of ZRDispatchQueue for order, exclusion, barriers, suspension, delays and
 * exceptions, and how queues share the threads of one pool. Blocks record what they see in
 * atomics, a Counter, an OverlapWatch or an EventLog, and the test checks the record once they
 * have run. Many blocks refer to the test's locals, so a test must wait for them, by drain(), a
 * Counter, a group or a join, before it returns. Gates keep a block running while a situation is
 * set up, and a sleep of negativeWindow gives a forbidden block time to show itself.
 */
#include "platform/dispatch/ZRDispatch.h"

#include "tests/platform/dispatch/DispatchTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using zr::test::Counter;
using zr::test::finishesWithin;
using zr::test::Gate;
using zr::test::generousTimeout;

// Room for a block that must not run to show itself; never a reason to fail
// when the code is right.
constexpr auto negativeWindow = 50ms;

ZRDispatchQueue makeQueue(ZRDispatchQueueAttributes attributes = ZRDispatchQueueAttributes::Serial)
{
    return ZRDispatchQueue::create(QStringLiteral("com.halvorsek.test.queue"), attributes);
}

// Waits until every block submitted to the queue before this call has run.
bool drain(const ZRDispatchQueue& queue)
{
    // A barrier is needed because on a concurrent queue a plain sync() could finish beside earlier
    // blocks that are still running. finishesWithin() turns a queue that is stuck into a false
    // result. Blocks submitted later, for instance by a block of this queue, are not covered.
    return finishesWithin([&] { queue.barrierSync([] {}); });
}

// Notices a block that starts while another one runs.
class OverlapWatch {
public:
    // Runs the step as a block that must run alone.
    template <class Step> void alone(Step&& step)
    {
        // fetch_add() returns the value from before the addition: 0 means the step is alone, 1 or
        // more means another step is still inside.
        if (m_inside.fetch_add(1) != 0)
            m_overlapped = true;
        // The step must not throw. The decrement below would be skipped and each later block would
        // then look like an overlap.
        step();
        m_inside.fetch_sub(1);
    }
    bool overlapped() const { return m_overlapped; }

private:
    std::atomic<int> m_inside{0};
    // Stays true once set, so a single overlap among many blocks is still seen at the end.
    std::atomic<bool> m_overlapped{false};
};

TEST(ZRDispatchQueue, SerialQueueRunsBlocksOneAtATimeInSubmissionOrder)
{
    const ZRDispatchQueue queue = makeQueue();
    constexpr int producers = 4;
    constexpr int perProducer = 250;
    OverlapWatch watch;
    std::vector<std::pair<int, int>> ran; // touched only by the queue's blocks

    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
        threads.emplace_back([&, p] {
            for (int i = 0; i < perProducer; ++i) {
                // `p` and `i` are copied because the producer's loop moves on, and its thread may
                // end, before the block runs.
                queue.async([&, p, i] { watch.alone([&] { ran.emplace_back(p, i); }); });
            }
        });
    }
    // The producers must be finished before the drain, so that all 1000 blocks are queued ahead of
    // its barrier.
    for (auto& thread : threads)
        thread.join();
    ASSERT_TRUE(drain(queue));

    EXPECT_FALSE(watch.overlapped());
    ASSERT_EQ(ran.size(), static_cast<std::size_t>(producers * perProducer));
    // The order between producers is open, so only the order within each one is checked. The
    // sequence (0,0), (1,0), (0,1) passes, whereas (0,1) before (0,0) fails because next[0] is
    // still 0.
    std::vector<int> next(producers, 0);
    for (const auto& [p, i] : ran) {
        EXPECT_EQ(i, next[p]) << "producer " << p << " out of order";
        // Set from the number just seen, not merely incremented, so one misplaced block does not
        // make all that follow fail too.
        next[p] = i + 1;
    }
}

// Synchronous callers that find the queue busy wait for it (a moment
// spinning, then asleep) without ever running beside another block or before
// a block queued ahead of them.
TEST(ZRDispatchQueue, SynchronousCallersOfABusySerialQueueKeepItsOrderAndRunAlone)
{
    const ZRDispatchQueue queue = makeQueue();
    constexpr int callers = 6;
    constexpr int rounds = 300;
    OverlapWatch watch;
    std::atomic<bool> overtook{false};
    // Each caller's last block queued without waiting, touched only on the
    // queue.
    std::vector<int> lastAsync(callers, -1);
    std::vector<std::thread> threads;
    for (int c = 0; c < callers; ++c) {
        threads.emplace_back([&, c] {
            for (int i = 0; i < rounds; ++i) {
                // Each round queues a block and at once calls sync() from the same thread. The
                // async block was submitted first, so the sync block must find its number `i` in
                // lastAsync[c]; an older number means that the sync block overtook it.
                queue.async([&, c, i] { watch.alone([&] { lastAsync[c] = i; }); });
                queue.sync([&, c, i] {
                    watch.alone([&] {
                        if (lastAsync[c] != i)
                            overtook = true;
                    });
                });
            }
        });
    }
    // No drain is needed: each caller's last sync() returns only after the async block queued
    // before it has run, so after the joins nothing is left on the queue.
    for (auto& thread : threads)
        thread.join();
    EXPECT_FALSE(watch.overlapped());
    EXPECT_FALSE(overtook);
}

TEST(ZRDispatchQueue, ConcurrentQueueRunsBlocksInParallel)
{
    const ZRDispatchQueue queue = makeQueue(ZRDispatchQueueAttributes::Concurrent);
    constexpr int blocks = 4; // the pool is never narrower than this
    Counter arrived;
    std::atomic<int> sawAllOthers{0};
    for (int i = 0; i < blocks; ++i) {
        // If the blocks ran one at a time, the first three would give up waiting and only the
        // fourth would find all four arrived, leaving sawAllOthers at 1 instead of 4.
        queue.async([&] {
            arrived.arrive();
            // Only true when all blocks are running at the same time.
            if (arrived.waitFor(blocks))
                sawAllOthers.fetch_add(1);
        });
    }
    ASSERT_TRUE(drain(queue));
    EXPECT_EQ(sawAllOthers.load(), blocks);
}

// Events recorded in the order they happen.
class EventLog {
public:
    void add(const std::string& event)
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back(event);
    }
    // Returns a copy made under the lock, so the caller can search it while blocks go on adding
    // events.
    std::vector<std::string> events()
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    bool contains(const std::string& event)
    {
        const auto all = events();
        return std::find(all.begin(), all.end(), event) != all.end();
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_events;
};

// An event that is missing gets the position events.size(), which is greater than that of any
// recorded event. A check that something came later must therefore also check that the position is
// below the size.
std::size_t positionOf(const std::vector<std::string>& events, const std::string& event)
{
    return static_cast<std::size_t>(std::find(events.begin(), events.end(), event) - events.begin());
}

// The parameter picks barrierSync() when true and barrierAsync() when false.
class Barrier : public ::testing::TestWithParam<bool /* synchronous */> { };

TEST_P(Barrier, WaitsForEarlierBlocksAndHoldsBackLaterOnes)
{
    const ZRDispatchQueue queue = makeQueue(ZRDispatchQueueAttributes::Concurrent);
    EventLog log;
    Gate releaseReaders;
    Counter readersRunning;
    Counter lateRan;
    for (int i = 0; i < 3; ++i) {
        queue.async([&, i] {
            log.add("early-start-" + std::to_string(i));
            readersRunning.arrive();
            releaseReaders.waitOpen();
            log.add("early-end-" + std::to_string(i));
        });
    }
    // All three early blocks must be running before the barrier is submitted; otherwise the test
    // would show only that the barrier waits for queued blocks, not for running ones.
    ASSERT_TRUE(readersRunning.waitFor(3));

    // The barrier submits two blocks and then sleeps. If they were not held back, they would have
    // that time to log their start before "barrier-end".
    const ZRDispatchBlock barrier = [&] {
        log.add("barrier-start");
        // Submitted while the barrier runs: must wait for it.
        for (int i = 0; i < 2; ++i)
            queue.async([&, i] {
                log.add("late-start-" + std::to_string(i));
                lateRan.arrive();
            });
        std::this_thread::sleep_for(negativeWindow);
        log.add("barrier-end");
    };
    // barrierSync() blocks until the early blocks end, and it is this thread that opens their
    // gate, so the synchronous form has to be called from a thread of its own.
    std::thread syncCaller;
    if (GetParam()) {
        syncCaller = std::thread([&] {
            queue.barrierSync(barrier);
            log.add("barrier-returned");
        });
    } else {
        queue.barrierAsync(barrier);
        // Submitted while the barrier waits: must wait for it too.
        queue.async([&] {
            log.add("late-start-queued");
            lateRan.arrive();
        });
    }

    // Also gives the synchronous caller's thread time to start and submit its barrier before the
    // gate opens.
    std::this_thread::sleep_for(negativeWindow);
    EXPECT_FALSE(log.contains("barrier-start")) << "the barrier started beside running blocks";
    releaseReaders.open();
    if (syncCaller.joinable())
        syncCaller.join();
    // The barrier submits blocks of its own, possibly after a drain would be queued.
    ASSERT_TRUE(lateRan.waitFor(GetParam() ? 2 : 3));

    const auto events = log.events();
    const std::size_t barrierStart = positionOf(events, "barrier-start");
    const std::size_t barrierEnd = positionOf(events, "barrier-end");
    // Makes sure the barrier ran to its end. Without this, a missing "barrier-end" would sit at
    // events.size() and confuse the comparisons below.
    ASSERT_LT(barrierEnd, events.size());
    // An early block that did not log its end is placed at events.size() and fails this check as
    // well.
    for (int i = 0; i < 3; ++i)
        EXPECT_LT(positionOf(events, "early-end-" + std::to_string(i)), barrierStart);
    std::vector<std::string> late = {"late-start-0", "late-start-1"};
    if (GetParam())
        EXPECT_GT(positionOf(events, "barrier-returned"), barrierEnd);
    else
        late.push_back("late-start-queued");
    for (const auto& event : late) {
        // Both checks are needed, since the position of an event that never happened would also be
        // greater than barrierEnd.
        const std::size_t at = positionOf(events, event);
        EXPECT_LT(at, events.size()) << event << " never ran";
        EXPECT_GT(at, barrierEnd) << event;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, Barrier, ::testing::Values(false, true),
    [](const auto& info) { return std::string(info.param ? "Sync" : "Async"); });

// Each test runs on a serial and on a concurrent queue, as suspension has to mean the same for
// both.
class Suspension : public ::testing::TestWithParam<ZRDispatchQueueAttributes> { };

TEST_P(Suspension, LetsRunningBlocksFinishAndHoldsBackTheRestUntilResumed)
{
    const ZRDispatchQueue queue = makeQueue(GetParam());
    Gate releaseFirst;
    // Reaches 1 when the first block has started and 2 when it is about to end.
    Counter firstState;
    queue.async([&] {
        firstState.arrive();
        releaseFirst.waitOpen();
        firstState.arrive();
    });
    ASSERT_TRUE(firstState.waitFor(1));
    queue.suspend();
    std::atomic<bool> secondRan{false};
    // On a serial queue the running block alone would hold this one back. Only after the gate
    // opens and the first block ends does the wait below show that the suspension does it.
    queue.async([&] { secondRan = true; });
    releaseFirst.open();
    ASSERT_TRUE(firstState.waitFor(2)) << "the running block did not finish after suspend";
    std::this_thread::sleep_for(negativeWindow);
    EXPECT_FALSE(secondRan) << "a block started on a suspended queue";
    queue.resume();
    ASSERT_TRUE(drain(queue));
    EXPECT_TRUE(secondRan);
}

TEST_P(Suspension, IsCountedAndOverResumingIsReported)
{
    zr::test::LogCapture log;
    const ZRDispatchQueue queue = makeQueue(GetParam());
    // Suspended twice, so the first resume() leaves one suspension in force and only the second
    // lets the block run.
    queue.suspend();
    queue.suspend();
    Counter ran;
    queue.async([&] { ran.arrive(); });
    queue.resume();
    std::this_thread::sleep_for(negativeWindow);
    EXPECT_EQ(ran.count(), 0) << "one resume undid two suspends";
    queue.resume();
    EXPECT_TRUE(ran.waitFor(1));

    // Nothing is left to undo here. The call must be reported once and otherwise have no effect,
    // which the block queued next confirms.
    queue.resume();
    EXPECT_EQ(log.count(QStringLiteral("resumed more often than it was suspended")), 1);
    queue.async([&] { ran.arrive(); });
    EXPECT_TRUE(ran.waitFor(2)) << "an extra resume broke the queue";
}

TEST_P(Suspension, SynchronousCallersWaitUntilResumed)
{
    const ZRDispatchQueue queue = makeQueue(GetParam());
    queue.suspend();
    std::atomic<bool> returned{false};
    // sync() does not return while the queue is suspended, and this thread is the one that resumes
    // it, so the call needs another thread.
    std::thread caller([&] {
        queue.sync([] {});
        returned = true;
    });
    std::this_thread::sleep_for(negativeWindow);
    EXPECT_FALSE(returned);
    queue.resume();
    caller.join();
    EXPECT_TRUE(returned);
}

TEST_P(Suspension, ABlockMaySuspendItsOwnQueue)
{
    // The write queue suspends itself from one of its own blocks.
    const ZRDispatchQueue queue = makeQueue(GetParam());
    std::atomic<bool> laterRan{false};
    // The suspending block is already running, so it must be allowed to finish and barrierSync()
    // must return. The suspension holds back only what comes after, which is why `laterRan` stays
    // false until resume().
    ASSERT_TRUE(finishesWithin([&] { queue.barrierSync([&] { queue.suspend(); }); }));
    queue.async([&] { laterRan = true; });
    std::this_thread::sleep_for(negativeWindow);
    EXPECT_FALSE(laterRan);
    queue.resume();
    ASSERT_TRUE(drain(queue));
    EXPECT_TRUE(laterRan);
}

INSTANTIATE_TEST_SUITE_P(Kinds, Suspension,
    ::testing::Values(ZRDispatchQueueAttributes::Serial, ZRDispatchQueueAttributes::Concurrent), [](const auto& info) {
        return std::string(info.param == ZRDispatchQueueAttributes::Serial ? "Serial" : "Concurrent");
    });

TEST(ZRDispatchQueue, DelayedBlocksRunInDeadlineOrderAndNotEarly)
{
    const ZRDispatchQueue queue = makeQueue();
    // By deadline the indices run 2 (0 ms), 1 and 4 (20 ms each), 3 (50 ms) and 0 (80 ms). That
    // differs from the order of submission, so a plain queue order would fail.
    const std::vector<int> delaysMs = {80, 20, 0, 50, 20};
    // Taken before the first after() call, so the measured time includes the whole delay of each
    // block and a punctual block cannot seem early.
    const auto scheduled = std::chrono::steady_clock::now();
    std::mutex mutex;
    std::vector<std::pair<int, std::chrono::steady_clock::duration>> ran;
    Counter done;
    for (std::size_t i = 0; i < delaysMs.size(); ++i) {
        queue.after(std::chrono::milliseconds(delaysMs[i]), [&, i] {
            {
                std::lock_guard lock(mutex);
                ran.emplace_back(static_cast<int>(i), std::chrono::steady_clock::now() - scheduled);
            }
            // Comes after the entry has been stored, so five arrivals mean five entries in `ran`.
            done.arrive();
        });
    }
    ASSERT_TRUE(done.waitFor(static_cast<int>(delaysMs.size())));
    std::lock_guard lock(mutex);
    std::vector<int> order;
    for (const auto& [index, elapsed] : ran) {
        order.push_back(index);
        EXPECT_GE(elapsed, std::chrono::milliseconds(delaysMs[index])) << "block " << index << " ran early";
    }
    // Of two equal delays, the one scheduled first runs first.
    EXPECT_EQ(order, (std::vector<int>{2, 1, 4, 3, 0}));
}

TEST(ZRDispatchQueue, DelayedBlockKeepsItsQueueAlive)
{
    // Lives outside the inner scope because the block refers to it after the queue handle is gone.
    Counter ran;
    {
        const ZRDispatchQueue queue = makeQueue();
        // The only handle in the test goes out of scope right after this call, normally well
        // before the 20 ms have passed.
        queue.after(20ms, [&] { ran.arrive(); });
    }
    EXPECT_TRUE(ran.waitFor(1)) << "the block died with the last handle on its queue";
}

struct ThrowCase {
    const char* name;
    ZRDispatchQueueAttributes attributes;
    bool barrier;
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of ThrowCase. Without it, a failing case would be printed as raw bytes.
void PrintTo(const ThrowCase& value, std::ostream* out)
{
    *out << value.name;
}

class ThrowingBlock : public ::testing::TestWithParam<ThrowCase> { };

TEST_P(ThrowingBlock, SyncHandsTheExceptionToTheCallerAndFreesTheQueue)
{
    const ZRDispatchQueue queue = makeQueue(GetParam().attributes);
    const ZRDispatchBlock thrower = [] { throw std::runtime_error("boom"); };
    // The time limit covers the final barrierSync() too. A queue still held by the failed block
    // would hang there, and the hang becomes a failed assertion.
    ASSERT_TRUE(finishesWithin([&] {
        if (GetParam().barrier)
            EXPECT_THROW(queue.barrierSync(thrower), std::runtime_error);
        else
            EXPECT_THROW(queue.sync(thrower), std::runtime_error);
        // The queue must not stay held by the failed block.
        queue.barrierSync([] {});
    }));
}

TEST_P(ThrowingBlock, AsyncLogsTheExceptionAndRunsTheNextBlock)
{
    // Must exist before the block is submitted, since the exception may be logged at any moment
    // after that.
    zr::test::LogCapture log;
    const ZRDispatchQueue queue = makeQueue(GetParam().attributes);
    const ZRDispatchBlock thrower = [] { throw std::runtime_error("boom"); };
    if (GetParam().barrier)
        queue.barrierAsync(thrower);
    else
        queue.async(thrower);
    // Shows that the exception neither ended the worker's service to the queue nor kept the next
    // block from starting.
    Counter ran;
    queue.async([&] { ran.arrive(); });
    EXPECT_TRUE(ran.waitFor(1));
    // On a concurrent queue the thrower may still be running.
    ASSERT_TRUE(drain(queue));
    EXPECT_EQ(log.count(QStringLiteral("threw: boom")), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, ThrowingBlock,
    ::testing::Values(ThrowCase{"Serial", ZRDispatchQueueAttributes::Serial, false},
        ThrowCase{"Concurrent", ZRDispatchQueueAttributes::Concurrent, false},
        ThrowCase{"ConcurrentBarrier", ZRDispatchQueueAttributes::Concurrent, true}),
    [](const auto& info) { return std::string(info.param.name); });

// One priority with the label its global queue must carry; `name` serves for the test's name and
// for printing.
struct GlobalCase {
    const char* name;
    ZRDispatchQueuePriority priority;
    const char* label;
};

void PrintTo(const GlobalCase& value, std::ostream* out)
{
    *out << value.name;
}

class GlobalQueue : public ::testing::TestWithParam<GlobalCase> { };

TEST_P(GlobalQueue, IsOneSharedConcurrentQueuePerPriority)
{
    const ZRDispatchQueue queue = ZRDispatchQueue::global(GetParam().priority);
    // Asking twice must give the same queue, not two queues with equal settings.
    EXPECT_EQ(queue, ZRDispatchQueue::global(GetParam().priority));
    EXPECT_EQ(queue.label(), QString::fromLatin1(GetParam().label));
    EXPECT_TRUE(queue.isConcurrent());
    // Compares against the three other priorities, so two priorities that shared a queue would be
    // noticed.
    for (auto other : {ZRDispatchQueuePriority::High, ZRDispatchQueuePriority::Default, ZRDispatchQueuePriority::Low,
             ZRDispatchQueuePriority::Background}) {
        if (other != GetParam().priority) {
            EXPECT_NE(queue, ZRDispatchQueue::global(other));
        }
    }

    Counter ran;
    std::atomic<bool> currentWasGlobal{false};
    // current() has to be read inside the block, because on the test's own thread it names another
    // queue.
    queue.async([&] {
        currentWasGlobal = ZRDispatchQueue::current() == queue;
        ran.arrive();
    });
    ASSERT_TRUE(ran.waitFor(1));
    EXPECT_TRUE(currentWasGlobal);
}

TEST_P(GlobalQueue, IgnoresBarriersAndSuspension)
{
    zr::test::LogCapture log;
    const ZRDispatchQueue queue = ZRDispatchQueue::global(GetParam().priority);
    Gate release;
    Counter started;
    // Holds one block on the global queue and counts it twice: 1 when it has started, 2 when it is
    // past the gate.
    queue.async([&] {
        started.arrive();
        release.waitOpen();
        started.arrive();
    });
    ASSERT_TRUE(started.waitFor(1));
    queue.suspend();
    // A barrier here would wait for the held block, which waits for us.
    Counter barrierRan;
    queue.barrierAsync([&] { barrierRan.arrive(); });
    EXPECT_TRUE(barrierRan.waitFor(1)) << "a global queue was held back";
    // Opened only after the barrier block has been seen to run, which proves that it ran beside
    // the held block.
    release.open();
    queue.resume();
    // The refused suspend() and the resume() after it together leave this message once.
    EXPECT_EQ(log.count(QStringLiteral("cannot be suspended")), 1);
    EXPECT_TRUE(started.waitFor(2)); // the held block is done with our locals
}

INSTANTIATE_TEST_SUITE_P(Priorities, GlobalQueue,
    ::testing::Values(GlobalCase{"High", ZRDispatchQueuePriority::High, "com.halvorsek.dispatch.global.high"},
        GlobalCase{"Default", ZRDispatchQueuePriority::Default, "com.halvorsek.dispatch.global.default"},
        GlobalCase{"Low", ZRDispatchQueuePriority::Low, "com.halvorsek.dispatch.global.low"},
        GlobalCase{"Background", ZRDispatchQueuePriority::Background, "com.halvorsek.dispatch.global.background"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ZRDispatchQueue, CurrentQueueOutsideAnyBlock)
{
    EXPECT_EQ(ZRDispatchQueue::current(), ZRDispatchQueue::main()) << "the main thread belongs to the main queue";
    bool nullOnPlainThread = false;
    // The thread is joined in the same statement, so the plain bool is settled before it is read.
    std::thread([&] { nullOnPlainThread = !ZRDispatchQueue::current(); }).join();
    EXPECT_TRUE(nullOnPlainThread);
}

TEST(ZRDispatchQueue, ManyQueuesShareAFewThreads)
{
    constexpr int queueCount = 300;
    std::vector<ZRDispatchQueue> queues;
    std::mutex mutex;
    // Collects the distinct threads that ran a block. With a thread for each queue there could be
    // 300 of them; fewer than 150 must do.
    std::set<std::thread::id> threads;
    ZRDispatchGroup group;
    for (int i = 0; i < queueCount; ++i) {
        queues.push_back(ZRDispatchQueue::create(QStringLiteral("com.halvorsek.test.many.%1").arg(i)));
        group.async(queues.back(), [&] {
            // The blocks belong to different queues and may run at the same time, so the shared
            // set needs a lock even though each queue is serial.
            std::lock_guard lock(mutex);
            threads.insert(std::this_thread::get_id());
        });
    }
    ASSERT_TRUE(group.wait(generousTimeout));
    EXPECT_LT(threads.size(), static_cast<std::size_t>(queueCount / 2));
}

// Blocks that wait on something the pool cannot see (here a plain condition
// variable) must not starve the blocks they wait for.
TEST(ZRDispatchQueue, BlocksWaitingOutsideTheDispatchLayerDoNotStarveThePool)
{
    // More blocks than twice the number of processors: 8 give 18. hardware_concurrency() may
    // return 0 when the number is unknown; the floor of 4 then gives 10.
    const int blocks = 2 * static_cast<int>(std::max(4u, std::thread::hardware_concurrency())) + 2;
    const ZRDispatchQueue queue = makeQueue(ZRDispatchQueueAttributes::Concurrent);
    Counter arrived;
    std::atomic<int> sawAll{0};
    ZRDispatchGroup group;
    for (int i = 0; i < blocks; ++i) {
        group.async(queue, [&] {
            arrived.arrive();
            // Succeeds for every block only if all of them are running at once, so the pool has to
            // add threads while the earlier blocks sleep. The limit of 60 s is shorter than the
            // group's 90 s, so blocks that give up can still end before the test stops waiting for
            // them.
            if (arrived.waitFor(blocks, 60s))
                sawAll.fetch_add(1);
        });
    }
    ASSERT_TRUE(group.wait(90s));
    EXPECT_EQ(sawAll.load(), blocks);
}

// Blocks waiting on a semaphore give up their place in the pool, so the block
// that signals it still starts.
TEST(ZRDispatchQueue, BlocksWaitingOnDispatchPrimitivesDoNotStarveThePool)
{
    // Three waiters for each processor, with a floor of 4 processors: 8 give 24, an unknown number
    // gives 12.
    const int waiters = 3 * static_cast<int>(std::max(4u, std::thread::hardware_concurrency()));
    const ZRDispatchQueue queue = makeQueue(ZRDispatchQueueAttributes::Concurrent);
    const ZRDispatchSemaphore semaphore(0);
    ZRDispatchGroup group;
    std::atomic<int> woke{0};
    for (int i = 0; i < waiters; ++i) {
        group.async(queue, [&] {
            if (semaphore.wait(generousTimeout))
                woke.fetch_add(1);
        });
    }
    // Queued behind all the waiters, so it is reached only if they do not use up the threads. It
    // signals once for each waiter, as one signal lets one wait() through.
    group.async(queue, [&] {
        for (int i = 0; i < waiters; ++i)
            semaphore.signal();
    });
    ASSERT_TRUE(group.wait(60s));
    EXPECT_EQ(woke.load(), waiters);
}

TEST(ZRDispatchQueue, SynchronousDispatchesBetweenPoolBlocksDoNotStarveThePool)
{
    // Pool blocks wait synchronously on a serial queue whose running block only
    // ends when the last pool block, queued behind all of them, lets it.
    const int callers = 3 * static_cast<int>(std::max(4u, std::thread::hardware_concurrency()));
    const ZRDispatchQueue target = makeQueue();
    const ZRDispatchQueue callersQueue = makeQueue(ZRDispatchQueueAttributes::Concurrent);
    const ZRDispatchSemaphore release(0);
    // Occupies the serial queue until the semaphore is signalled, so each sync() on it has to
    // wait.
    target.async([&] { release.wait(); });
    ZRDispatchGroup group;
    std::atomic<int> returned{0};
    for (int i = 0; i < callers; ++i) {
        group.async(callersQueue, [&] {
            // Waits for the blocked queue from inside a pool block. If these waits kept their
            // places in the pool, the signalling block submitted last could not start and nobody
            // would return.
            target.sync([] {});
            returned.fetch_add(1);
        });
    }
    // The only block that can end the wait, submitted after all the callers on the same queue.
    callersQueue.async([&] { release.signal(); });
    ASSERT_TRUE(group.wait(60s));
    EXPECT_EQ(returned.load(), callers);
}

} // namespace
