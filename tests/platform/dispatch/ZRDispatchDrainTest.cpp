/*
 * Checks when zr::drainDispatch() returns and which outcome it reports: Drained, TimedOut or
 * Refused. The tests put blocks on serial, global and main queues, drain, and then read the flags
 * and counters those blocks set. State written by queue workers sits in shared_ptrs captured by
 * value, so a block still running after a failed test has valid memory to write to. The
 * parameterised cases drain from the main thread and from a plain thread; the others drain on the
 * main thread, apart from one call made inside a worker's block to see it refused.
 */
#include "platform/dispatch/ZRDispatch.h"
#include "platform/dispatch/ZRDispatchDrain.h"
#include "platform/dispatch/ZRMainThread.h"

#include "tests/platform/dispatch/DispatchTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Outcome = ZRDispatchDrainResult::Outcome;
using zr::test::Gate;
using zr::test::generousTimeout;
using zr::test::runMainLoopUntil;

ZRDispatchQueue makeDrainQueue()
{
    return ZRDispatchQueue::create(QStringLiteral("com.halvorsek.test.drain"));
}

// Blocks that run one after another on different queues, each handing on the
// next: `remaining` more hops from the serial queue to a global queue and
// back, then one last block on the main thread.
void hop(const ZRDispatchQueue& serial, const std::shared_ptr<std::atomic<int>>& hops, int remaining,
    const std::shared_ptr<std::atomic<bool>>& reachedMain)
{
    // The final block is not counted in `hops`, so a chain started with 30 leaves the counter at
    // exactly 30.
    if (remaining == 0) {
        ZRDispatchQueue::main().async([reachedMain] { *reachedMain = zr::isMainThread(); });
        return;
    }
    // The parity of `remaining` makes the queues alternate: 30 goes to the global queue, 29 back
    // to the serial one, and so on down to 1 on the serial queue.
    const ZRDispatchQueue next = remaining % 2 == 0 ? ZRDispatchQueue::global() : serial;
    next.async([serial, hops, remaining, reachedMain] {
        // The pause stretches a chain of 30 to at least 30 ms, so a drain that considered just the
        // blocks present when it was called would return with hops missing.
        std::this_thread::sleep_for(1ms);
        ++*hops;
        // The next hop is submitted before this block returns. There is thus no moment in the
        // chain at which nothing is queued or running.
        hop(serial, hops, remaining - 1, reachedMain);
    });
}

// Who drains: the main thread, or a plain thread while the main thread spins
// its loop.
class DispatchDrain : public ::testing::TestWithParam<bool /* from a plain thread */> {
protected:
    ZRDispatchDrainResult drainAsCaller(std::chrono::milliseconds timeout)
    {
        if (!GetParam())
            return zr::drainDispatch(timeout);
        // Written by the drainer thread and read here only after join(), which is why it needs no
        // atomic of its own.
        ZRDispatchDrainResult result;
        std::atomic<bool> done{false};
        std::thread drainer([&] {
            result = zr::drainDispatch(timeout);
            done = true;
        });
        // The main thread has to keep its loop turning here, because blocks for the main queue can
        // run nowhere else and the drainer is waiting for them.
        runMainLoopUntil([&] { return done.load(); }, generousTimeout);
        // The join is needed even if the loop above timed out, since the drainer still refers to
        // `result` and `done` on this stack frame.
        drainer.join();
        return result;
    }
};

TEST_P(DispatchDrain, WaitsForRunningAndQueuedBlocksAndTheBlocksTheyHandOn)
{
    const ZRDispatchQueue serial = makeDrainQueue();
    auto slowBlocksDone = std::make_shared<std::atomic<int>>(0);
    auto hops = std::make_shared<std::atomic<int>>(0);
    auto reachedMain = std::make_shared<std::atomic<bool>>(false);
    constexpr int slowBlocks = 4;
    constexpr int chain = 30;
    // The four blocks share one serial queue, so they take at least 80 ms together, and three of
    // them are still queued while the first one runs.
    for (int i = 0; i < slowBlocks; ++i) {
        serial.async([slowBlocksDone] {
            std::this_thread::sleep_for(20ms);
            ++*slowBlocksDone;
        });
    }
    // The chain waits behind the slow blocks, so its hops are submitted only long after the drain
    // has normally begun.
    serial.async([serial, hops, reachedMain] { hop(serial, hops, chain, reachedMain); });

    const ZRDispatchDrainResult result = drainAsCaller(generousTimeout);

    EXPECT_EQ(result.outcome, Outcome::Drained) << result.description().toStdString();
    EXPECT_EQ(*slowBlocksDone, slowBlocks);
    EXPECT_EQ(*hops, chain);
    EXPECT_TRUE(*reachedMain) << "the last block, for the main thread, had not run";
}

TEST_P(DispatchDrain, WaitsUntilWhatABlockCapturedIsReleased)
{
    // The last owner of an object is often a block: its destructor runs on the
    // worker after the block itself has returned.
    struct Witness {
        std::shared_ptr<std::atomic<bool>> destroyed;
        ~Witness()
        {
            std::this_thread::sleep_for(30ms);
            *destroyed = true;
        }
    };
    auto destroyed = std::make_shared<std::atomic<bool>>(false);
    ZRDispatchQueue::global().async([witness = std::make_shared<Witness>(Witness{destroyed})] {});

    const ZRDispatchDrainResult result = drainAsCaller(generousTimeout);

    EXPECT_EQ(result.outcome, Outcome::Drained);
    EXPECT_TRUE(*destroyed);
}

INSTANTIATE_TEST_SUITE_P(Callers, DispatchDrain, ::testing::Values(false, true),
    [](const auto& info) { return std::string(info.param ? "PlainThread" : "MainThread"); });

TEST(ZRDispatchDrainOnTheMainThread, ServesWorkersThatWaitForTheMainThread)
{
    auto order = std::make_shared<std::atomic<int>>(0);
    // The start value -1 tells a block that did not run apart from one that ran in the wrong
    // order.
    auto mainSaw = std::make_shared<std::atomic<int>>(-1);
    auto workerSaw = std::make_shared<std::atomic<int>>(-1);
    ZRDispatchQueue::global().async([order, mainSaw, workerSaw] {
        // The worker is stuck in sync() until the main thread runs this block, and the main thread
        // is by then inside drainDispatch(). The drain must therefore run main-queue blocks
        // itself; merely waiting for the worker would deadlock until the time-out. The main block
        // then takes 1 and the worker 2.
        ZRDispatchQueue::main().sync([&] { *mainSaw = ++*order; });
        *workerSaw = ++*order;
    });

    const ZRDispatchDrainResult result = zr::drainDispatch(generousTimeout);

    EXPECT_EQ(result.outcome, Outcome::Drained) << result.description().toStdString();
    EXPECT_EQ(*mainSaw, 1);
    EXPECT_EQ(*workerSaw, 2);
}

TEST(ZRDispatchDrainOnTheMainThread, RunsDelayedBlocksThatAreDueButNotOnesDueLater)
{
    const ZRDispatchQueue serial = makeDrainQueue();
    auto dueRan = std::make_shared<std::atomic<bool>>(false);
    auto dueOnMainRan = std::make_shared<std::atomic<bool>>(false);
    auto laterRan = std::make_shared<std::atomic<bool>>(false);
    // This block is still scheduled when the test ends, so what it captures must not be a local by
    // reference.
    serial.after(std::chrono::hours(1), [laterRan] { *laterRan = true; });
    serial.after(10ms, [dueRan] {
        std::this_thread::sleep_for(20ms);
        *dueRan = true;
    });
    ZRDispatchQueue::main().after(10ms, [dueOnMainRan] { *dueOnMainRan = true; });
    // Passes both 10 ms deadlines without running the main loop. The block for the main queue is
    // now due but still has to be run by the drain, while the one on the serial queue may be in
    // the middle of its 20 ms sleep.
    std::this_thread::sleep_for(30ms);

    const auto started = Clock::now();
    const ZRDispatchDrainResult result = zr::drainDispatch(generousTimeout);

    EXPECT_EQ(result.outcome, Outcome::Drained) << result.description().toStdString();
    EXPECT_LT(Clock::now() - started, generousTimeout) << "the drain waited for the block due in an hour";
    EXPECT_TRUE(*dueRan);
    EXPECT_TRUE(*dueOnMainRan);
    EXPECT_FALSE(*laterRan);
}

TEST(ZRDispatchDrainOnTheMainThread, LeavesTheBlocksOfASuspendedQueueAlone)
{
    const ZRDispatchQueue serial = makeDrainQueue();
    auto ran = std::make_shared<std::atomic<bool>>(false);
    serial.suspend();
    serial.async([ran] { *ran = true; });

    const ZRDispatchDrainResult whileSuspended = zr::drainDispatch(generousTimeout);
    // Copied before resume(), because from then on the block may run at any moment and the flag
    // would no longer tell what happened during the suspension.
    const bool ranWhileSuspended = *ran;
    serial.resume();
    // Once the queue is resumed its block counts again, so this drain has to wait for it.
    const ZRDispatchDrainResult afterResume = zr::drainDispatch(generousTimeout);

    EXPECT_EQ(whileSuspended.outcome, Outcome::Drained) << whileSuspended.description().toStdString();
    EXPECT_FALSE(ranWhileSuspended);
    EXPECT_EQ(afterResume.outcome, Outcome::Drained);
    EXPECT_TRUE(*ran);
}

TEST(ZRDispatchDrainOnTheMainThread, ARepeatingDelayedBlockDoesNotHoldItBack)
{
    // A block that schedules itself again forever is never "done"; the drain
    // lets it be between two runs.
    const ZRDispatchQueue serial = makeDrainQueue();
    auto keepGoing = std::make_shared<std::atomic<bool>>(true);
    auto runs = std::make_shared<std::atomic<int>>(0);
    // The function reaches itself through a weak_ptr. A shared_ptr captured inside its own target
    // would form a cycle and keep the function, and the queue it holds, alive for good.
    auto tick = std::make_shared<std::function<void()>>();
    *tick = [serial, keepGoing, runs, weakTick = std::weak_ptr<std::function<void()>>(tick)] {
        ++*runs;
        if (*keepGoing)
            if (const auto again = weakTick.lock())
                serial.after(20ms, *again);
    };
    serial.async(*tick);

    const ZRDispatchDrainResult result = zr::drainDispatch(generousTimeout);
    *keepGoing = false;

    EXPECT_EQ(result.outcome, Outcome::Drained) << result.description().toStdString();
    // The first run is submitted without delay, so the drain must have seen it through; how many
    // 20 ms repeats fit in as well depends on timing.
    EXPECT_GE(*runs, 1);
    tick.reset();
}

TEST(ZRDispatchDrainOnTheMainThread, GivesUpAtTheTimeOutAndNamesWhatIsLeft)
{
    auto gate = std::make_shared<Gate>();
    ZRDispatchQueue::global().async([gate] { gate->waitOpen(); });

    const auto started = Clock::now();
    // The block cannot end while the gate is shut, so this call can only run into its 100 ms
    // limit.
    const ZRDispatchDrainResult stuck = zr::drainDispatch(100ms);
    const auto waited = Clock::now() - started;
    // Opened before any check, so that the block can end and the second drain leaves nothing
    // behind for the next test.
    gate->open();
    const ZRDispatchDrainResult after = zr::drainDispatch(generousTimeout);

    EXPECT_EQ(stuck.outcome, Outcome::TimedOut);
    EXPECT_GE(waited, 100ms);
    EXPECT_LT(waited, generousTimeout);
    // A lower bound, with the text below built from the reported number, so the test does not
    // depend on this being the only block in flight.
    EXPECT_GE(stuck.blocksInFlight, 1);
    EXPECT_TRUE(stuck.description().contains(QStringLiteral("%1 blocks still queued").arg(stuck.blocksInFlight)))
        << stuck.description().toStdString();
    EXPECT_EQ(after.outcome, Outcome::Drained) << after.description().toStdString();
}

TEST(ZRDispatchDrainOnTheMainThread, IsRefusedWhereItWouldWaitForItself)
{
    const ZRDispatchQueue serial = makeDrainQueue();
    // Each result in this test starts as the opposite of what is expected, so a drain that was not
    // reached fails the check instead of passing by default.
    auto fromWorker = std::make_shared<std::atomic<Outcome>>(Outcome::Drained);
    auto workerDone = std::make_shared<Gate>();
    serial.async([fromWorker, workerDone] {
        *fromWorker = zr::drainDispatch(generousTimeout).outcome;
        workerDone->open();
    });
    ASSERT_TRUE(workerDone->waitOpen());

    // Inside a block of a serial queue on the main thread, that queue's later
    // blocks could never start.
    Outcome insideSync = Outcome::Drained;
    serial.sync([&] {
        // This empty block gives the drain something it could not wait out: it is queued behind
        // the sync block that is making the call.
        serial.async([] { });
        insideSync = zr::drainDispatch(generousTimeout).outcome;
    });

    // The same with a main-queue block nested inside: the serial queue is still
    // held by an outer frame, so its later block could never start either.
    Outcome nestedInMainBlock = Outcome::Drained;
    serial.sync([&] {
        serial.async([] { });
        ZRDispatchQueue::main().sync([&] { nestedInMainBlock = zr::drainDispatch(generousTimeout).outcome; });
    });

    // A block of the main queue is no obstacle: the drain runs the later ones.
    bool laterMainBlockRan = false;
    Outcome insideMainBlock = Outcome::Refused;
    // Plain bools are enough here, as the main thread both runs the blocks that set them and polls
    // them in its loop.
    bool mainBlockDone = false;
    ZRDispatchQueue::main().async([&] {
        // Queued before the drain is called, so the drain has to run it from within the main-queue
        // block that is still on the stack.
        ZRDispatchQueue::main().async([&] { laterMainBlockRan = true; });
        insideMainBlock = zr::drainDispatch(generousTimeout).outcome;
        mainBlockDone = true;
    });
    // Stops the test if the block has not finished, because the checks below read what it writes.
    ASSERT_TRUE(runMainLoopUntil([&] { return mainBlockDone; }, generousTimeout));

    EXPECT_EQ(*fromWorker, Outcome::Refused);
    EXPECT_EQ(insideSync, Outcome::Refused);
    EXPECT_EQ(nestedInMainBlock, Outcome::Refused);
    EXPECT_EQ(insideMainBlock, Outcome::Drained);
    EXPECT_TRUE(laterMainBlockRan);
}

} // namespace
