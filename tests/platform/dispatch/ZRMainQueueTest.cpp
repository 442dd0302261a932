/*
 * Checks the queue whose blocks run on the main thread. The tests themselves run there, so queued
 * blocks make progress only while a test turns the main loop through runMainLoopUntil or
 * runMainLoopFor. Worker threads submit or wait, set a flag when finished, and the test turns the
 * loop until it sees that flag. Sync from the main thread is the exception and runs at once
 * without a turn.
 */
#include "platform/dispatch/ZRDispatch.h"
#include "platform/dispatch/ZRMainThread.h"

#include "tests/platform/dispatch/DispatchTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using zr::test::runMainLoopUntil;

TEST(ZRMainQueue, AsyncBlocksFromWorkersRunOnTheMainThreadInOrder)
{
    const ZRDispatchQueue main = ZRDispatchQueue::main();
    constexpr int producers = 3;
    constexpr int perProducer = 50;
    std::vector<std::pair<int, int>> ran; // touched on the main thread only
    std::atomic<bool> offMain{false};
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
        threads.emplace_back([&, p] {
            for (int i = 0; i < perProducer; ++i) {
                // Producer and index are copied into the block, as both loop variables will have
                // moved on or gone by the time it runs.
                main.async([&, p, i] {
                    if (!zr::isMainThread() || ZRDispatchQueue::current() != main)
                        offMain = true;
                    ran.emplace_back(p, i);
                });
            }
        });
    }
    // Joining before the loop turns works because async does not wait for the block; all 150
    // blocks are submitted by the time the main thread begins to run them.
    for (auto& thread : threads)
        thread.join();
    ASSERT_TRUE(runMainLoopUntil([&] { return ran.size() == producers * perProducer; }, 20s));
    EXPECT_FALSE(offMain);
    // Order is promised per producer, not between them. next[p] holds the index expected next:
    // (0,0), (2,0), (0,1) passes, while (0,1) ahead of (0,0) fails because next[0] is still 0.
    std::vector<int> next(producers, 0);
    for (const auto& [p, i] : ran) {
        EXPECT_EQ(i, next[p]) << "producer " << p << " out of order";
        next[p] = i + 1;
    }
}

TEST(ZRMainQueue, AsyncFromTheMainThreadWaitsForTheNextTurn)
{
    bool ran = false;
    ZRDispatchQueue::main().async([&] { ran = true; });
    // The block must not run inside async, even though the caller is already on the right thread.
    EXPECT_FALSE(ran);
    EXPECT_TRUE(runMainLoopUntil([&] { return ran; }));
}

// A worker, a plain thread and a pool block all wait for the main thread to run
// the block, and see its effects when they return.
class MainQueueSync : public ::testing::TestWithParam<bool /* from a pool block */> { };

TEST_P(MainQueueSync, RunsOnTheMainThreadAndReturnsAfterIt)
{
    std::atomic<bool> callerDone{false};
    std::atomic<bool> sawEffect{false};
    std::atomic<bool> ranOnMain{false};
    const auto call = [&] {
        // A plain int without a lock: reading 42 after the call relies on sync returning only once
        // the block has finished.
        int value = 0;
        ZRDispatchQueue::main().sync([&] {
            ranOnMain = zr::isMainThread();
            value = 42;
        });
        sawEffect = value == 42;
        callerDone = true;
    };
    std::thread plain;
    if (GetParam())
        ZRDispatchQueue::global().async(call);
    else
        plain = std::thread(call);
    // The loop has to turn before the join. The caller is blocked until the main thread runs its
    // block, so joining first would leave the two waiting for each other.
    EXPECT_TRUE(runMainLoopUntil([&] { return callerDone.load(); }, 20s));
    // In the pool case the thread object was never started, and joining it would throw.
    if (plain.joinable())
        plain.join();
    EXPECT_TRUE(ranOnMain);
    EXPECT_TRUE(sawEffect);
}

INSTANTIATE_TEST_SUITE_P(Callers, MainQueueSync, ::testing::Values(false, true),
    [](const auto& info) { return std::string(info.param ? "PoolBlock" : "PlainThread"); });

TEST(ZRMainQueue, SyncOnTheMainThreadRunsInline)
{
    std::vector<int> order;
    ZRDispatchQueue::main().sync([&] {
        order.push_back(1);
        // Both calls finish without a turn of the loop; queuing either one would block the main
        // thread on work that only it can do.
        ZRDispatchQueue::main().sync([&] { order.push_back(2); });
    });
    order.push_back(3);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(ZRMainQueue, SyncHandsTheBlocksExceptionToTheWaitingThread)
{
    std::atomic<bool> caught{false};
    std::atomic<bool> done{false};
    std::thread caller([&] {
        try {
            // The block throws on the main thread, yet the exception must come out of sync on the
            // waiting one. It has to be caught there, because an exception leaving a std::thread's
            // function ends the process.
            ZRDispatchQueue::main().sync([] { throw std::runtime_error("main failed"); });
        } catch (const std::runtime_error&) {
            caught = true;
        }
        done = true;
    });
    EXPECT_TRUE(runMainLoopUntil([&] { return done.load(); }, 20s));
    caller.join();
    EXPECT_TRUE(caught);
}

TEST(ZRMainQueue, SuspensionHoldsBlocksUntilResumed)
{
    const ZRDispatchQueue main = ZRDispatchQueue::main();
    std::vector<int> ran;
    // Submitted before the suspension but not yet run, so it is held back as well; that is why ran
    // must be empty, not just free of 2.
    main.async([&] { ran.push_back(1); });
    main.suspend();
    main.async([&] { ran.push_back(2); });
    zr::test::runMainLoopFor(50ms);
    EXPECT_TRUE(ran.empty()) << "a block ran on the suspended main queue";
    main.resume();
    // Submitted after the resume and still last, so the held blocks keep their places ahead of it.
    main.async([&] { ran.push_back(3); });
    EXPECT_TRUE(runMainLoopUntil([&] { return ran.size() == 3; }));
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

TEST(ZRMainQueue, DelayedBlocksRunInDeadlineOrder)
{
    std::vector<int> ran;
    const ZRDispatchQueue main = ZRDispatchQueue::main();
    // Submitted with the latest deadline first, so running in order of submission would give 3, 2,
    // 1 and fail.
    main.after(60ms, [&] { ran.push_back(3); });
    main.after(20ms, [&] { ran.push_back(2); });
    main.after(0ms, [&] { ran.push_back(1); });
    EXPECT_TRUE(runMainLoopUntil([&] { return ran.size() == 3; }));
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

TEST(ZRMainQueue, MarkedSyncFromAWorkerOnTheMainQueueCanReenterTheWorkersQueue)
{
    // A block on a marked queue asks the main thread for something; the main
    // thread's answer does not touch the queue, and the worker's own nested call
    // afterwards still runs inline.
    const ZRDispatchQueue queue = zr_dispatch_queue_create(QStringLiteral("com.halvorsek.test.main.marked"), 4);
    std::atomic<bool> done{false};
    std::vector<int> order;
    queue.async([&] {
        // The worker blocks here until the test below turns the main loop, which also fixes that 1
        // comes before 2.
        ZRDispatchQueue::main().sync([&] { order.push_back(1); });
        zr_dispatch_sync(queue, 4, [&] { order.push_back(2); });
        done = true;
    });
    EXPECT_TRUE(runMainLoopUntil([&] { return done.load(); }, 20s));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

} // namespace
