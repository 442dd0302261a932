/*
 * Checks on which thread or queue the perform helpers run a block, when they run it, and how long
 * they keep its captures. Blocks for the main queue need the test to run the main loop, since the
 * test itself occupies the main thread; blocks for other queues are awaited with a Counter
 * instead.
 */
#include "platform/dispatch/PerformBlock.h"

#include "platform/core/ZRExceptions.h"
#include "platform/dispatch/ZRDispatch.h"
#include "platform/dispatch/ZRMainThread.h"

#include "tests/platform/dispatch/DispatchTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;
using zr::test::Counter;
using zr::test::runMainLoopUntil;

TEST(PerformBlock, AsynchronousBlockInMainQueueRunsLaterOnTheMainThread)
{
    std::atomic<bool> ranOnMain{false};
    // The thread is joined before the main loop runs, so the call must return without waiting for
    // its block; otherwise the join would never end.
    std::thread([&] { zr::performAsynchronousBlockInMainQueue([&] { ranOnMain = zr::isMainThread(); }); }).join();
    bool ranInline = false;
    zr::performAsynchronousBlockInMainQueue([&] { ranInline = true; });
    EXPECT_FALSE(ranInline);
    EXPECT_TRUE(runMainLoopUntil([&] { return ranOnMain.load() && ranInline; }));
}

TEST(PerformBlock, SynchronousBlockInMainQueueFromAWorkerWaitsForTheMainThread)
{
    std::atomic<bool> returned{false};
    std::atomic<bool> ranOnMainBeforeReturn{false};
    // The worker stays blocked until the main thread takes its block, so the main loop must run
    // before the join. The plain local `ran` can be captured by reference because the call returns
    // only after the block is done.
    std::thread worker([&] {
        bool ran = false;
        zr::performSynchronousBlockInMainQueue([&] { ran = zr::isMainThread(); });
        ranOnMainBeforeReturn = ran;
        returned = true;
    });
    EXPECT_TRUE(runMainLoopUntil([&] { return returned.load(); }, 20s));
    worker.join();
    EXPECT_TRUE(ranOnMainBeforeReturn);

    bool ranInline = false;
    zr::performSynchronousBlockInMainQueue([&] { ranInline = true; });
    EXPECT_TRUE(ranInline) << "on the main thread the block runs at once";
}

TEST(PerformBlock, ZeroDelayInMainQueueWaitsForTheNextTurnAndKeepsCapturesAlive)
{
    auto captured = std::make_shared<int>(7);
    const std::weak_ptr<int> watch = captured;
    int seen = 0;
    zr::performInMainQueueAfterDelay(0, [&seen, captured] { seen = *captured; });
    // From here the block's copy is the only owner, so the weak pointer tells exactly when the
    // block lets go of its captures.
    captured.reset();
    EXPECT_EQ(seen, 0) << "ran before returning to the main loop";
    EXPECT_FALSE(watch.expired()) << "the block let go of what it captured before running";
    EXPECT_TRUE(runMainLoopUntil([&] { return seen == 7; }));
    EXPECT_TRUE(runMainLoopUntil([&] { return watch.expired(); })) << "the block's captures outlived it";
}

TEST(PerformBlock, DelayInMainQueueIsNotCutShort)
{
    // Read before the block is scheduled, so the measured time can only be longer than the delay,
    // and a value under 50 ms means it ran early.
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration elapsed{};
    bool ran = false;
    zr::performInMainQueueAfterDelay(0.05, [&] {
        elapsed = std::chrono::steady_clock::now() - start;
        ran = zr::isMainThread();
    });
    EXPECT_TRUE(runMainLoopUntil([&] { return ran; }));
    EXPECT_GE(elapsed, 50ms);
}

TEST(PerformBlock, InQueueRunsOnThatQueueAfterTheDelay)
{
    const ZRDispatchQueue queue = ZRDispatchQueue::create(QStringLiteral("com.halvorsek.test.perform"));
    const auto start = std::chrono::steady_clock::now();
    std::atomic<bool> onQueue{false};
    // Not atomic: it is written before arrive() and read after waitFor(), and the Counter's mutex
    // orders the two.
    std::chrono::steady_clock::duration elapsed{};
    Counter ran;
    zr::performInQueue(queue, 0.03, [&] {
        onQueue = ZRDispatchQueue::current() == queue;
        elapsed = std::chrono::steady_clock::now() - start;
        ran.arrive();
    });
    ASSERT_TRUE(ran.waitFor(1));
    EXPECT_TRUE(onQueue);
    EXPECT_GE(elapsed, 30ms);
    EXPECT_THROW(zr::performInQueue(ZRDispatchQueue(), 0, [] {}), ZRNilPointerException);
}

struct OddDelay {
    const char* name;
    double seconds;
    bool runs; // false: so far off that it must not run during the test
};

// GoogleTest finds this overload by the argument's type and prints the case name in its messages
// instead of raw bytes.
void PrintTo(const OddDelay& value, std::ostream* out)
{
    *out << value.name;
}

class PerformOddDelay : public ::testing::TestWithParam<OddDelay> { };

TEST_P(PerformOddDelay, IsTakenSafely)
{
    Counter ran;
    zr::performInQueue(ZRDispatchQueue::global(), GetParam().seconds, [&ran] { ran.arrive(); });
    if (GetParam().runs) {
        EXPECT_TRUE(ran.waitFor(1));
    } else {
        // Absence can only be sampled: a delay wrongly turned into zero or a negative time would
        // have let the block run by now.
        std::this_thread::sleep_for(30ms);
        EXPECT_EQ(ran.count(), 0);
    }
}

// Values that a plain conversion to an integer time would mishandle. A negative or NaN delay still
// has to run the block, while infinity and 1e300 have to stay pending.
INSTANTIATE_TEST_SUITE_P(Delays, PerformOddDelay,
    ::testing::Values(OddDelay{"Negative", -1.0, true}, OddDelay{"NotANumber", std::nan(""), true},
        OddDelay{"Infinite", std::numeric_limits<double>::infinity(), false}, OddDelay{"Huge", 1.0e300, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PerformBlock, BlockInBackgroundQueueRunsOnTheBackgroundGlobalQueue)
{
    std::atomic<bool> onBackground{false};
    // Starts as true, the failing value, so the check below passes only if the block really stored
    // its answer.
    std::atomic<bool> onMain{true};
    Counter ran;
    zr::performBlockInBackgroundQueue([&] {
        onBackground = ZRDispatchQueue::current() == ZRDispatchQueue::global(ZRDispatchQueuePriority::Background);
        onMain = zr::isMainThread();
        ran.arrive();
    });
    ASSERT_TRUE(ran.waitFor(1));
    EXPECT_TRUE(onBackground);
    EXPECT_FALSE(onMain);
}

} // namespace
