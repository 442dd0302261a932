/*
 * Checks the clocks and the timer, mostly on a manual clock whose time moves when a test calls
 * advance. That makes exact deadlines testable without real waiting; short real pauses remain
 * where another thread must be shown not to have acted. Work that runs on other threads reports
 * back through atomics and gates. The shared clock is state common to its users, so the test that
 * replaces it also restores it.
 */
#include "platform/operations/ZRClock.h"
#include "platform/operations/ZRManualClock.h"
#include "platform/operations/ZRSystemClock.h"
#include "platform/operations/ZRTimer.h"

#include "platform/core/ZRExceptions.h"
#include "platform/dispatch/ZRMainThread.h"

#include "tests/platform/dispatch/DispatchTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <atomic>
#include <thread>

namespace {

using namespace std::chrono_literals;
using zr::test::Gate;
using zr::test::generousTimeout;

const QDateTime start = QDateTime(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC);

TEST(ZRManualClock, HandOffsFallDueInDeadlineOrderWithTheTimeStandingAtTheirDeadline)
{
    ZRManualClock clock(start);
    QStringList calls;
    const auto note = [&](const QString& name) {
        // The name is copied because the parameter is gone by the time the block runs. The clock
        // is read inside the block, so the entry shows the time that stood during the call and not
        // the time the step ends at.
        return [&, name] { calls.append(QStringLiteral("%1 at %2").arg(name).arg(start.secsTo(clock.now()))); };
    };
    clock.schedule(10s, note("ten"));
    clock.schedule(1s, note("one"));
    clock.schedule(10s, note("ten again"));
    clock.schedule(100s, note("hundred"));
    // Scheduled while the step runs and due within it: called in the same step.
    clock.schedule(2s, [&] {
        calls.append(QStringLiteral("two"));
        // Counted from the time standing at this call, 2 s, so it falls due at 5 s.
        clock.schedule(3s, note("five"));
    });

    // One millisecond short of the earliest deadline.
    clock.advance(999ms);
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_EQ(clock.now(), start.addMSecs(999));

    // 999 ms + 9001 ms is exactly 10 s, so a deadline equal to the new time counts as due. The two
    // blocks for 10 s run in the order they were scheduled, and the one for 100 s stays behind.
    clock.advance(9001ms);
    EXPECT_EQ(calls, QStringList({"one at 1", "two", "five at 5", "ten at 10", "ten again at 10"}));
    EXPECT_EQ(clock.scheduledCount(), 1u);
    EXPECT_EQ(clock.elapsed(), 10s);
}

TEST(ZRManualClock, SleepersWakeWhenTheTimeHasPassedTheEndOfTheirSleep)
{
    ZRManualClock clock(start);
    std::atomic<bool> woke{false};
    std::thread sleeper([&] {
        clock.sleepFor(500ms);
        woke = true;
    });
    // The thread must be asleep before the time moves. A sleep begun after the first step would
    // end at 999 ms, and the join below would never return.
    ASSERT_TRUE(clock.waitForSleepers(1, generousTimeout));
    clock.advance(499ms);
    // Real time, to let a thread that was woken too early set its flag.
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(woke.load());
    EXPECT_EQ(clock.sleeperCount(), 1);

    clock.advance(1ms);
    sleeper.join();
    EXPECT_TRUE(woke.load());
    EXPECT_EQ(clock.sleeperCount(), 0);
}

TEST(ZRClock, TheSharedClockCanBeReplacedAndPutBack)
{
    auto manual = std::make_shared<ZRManualClock>(start);
    ZRClock::setShared(manual);
    EXPECT_EQ(ZRClock::shared(), manual);
    EXPECT_EQ(ZRClock::shared()->now(), start);

    // Null brings a system clock back, which also keeps the manual clock from leaking into later
    // tests.
    ZRClock::setShared(nullptr);
    EXPECT_NE(ZRClock::shared(), manual);
    EXPECT_NE(dynamic_cast<ZRSystemClock*>(ZRClock::shared().get()), nullptr);
}

TEST(ZRClock, AfterRunsTheBlockOnItsQueueOnceTheDelayHasPassed)
{
    ZRManualClock clock(start);
    const ZRDispatchQueue queue = ZRDispatchQueue::create(QStringLiteral("com.halvorsek.test.clock"));
    Gate ran;
    std::atomic<bool> onQueue{false};
    clock.after(3s, queue, [&] {
        // Stored before the gate opens, so the result is there once waitOpen returns.
        onQueue = ZRDispatchQueue::current() == queue;
        ran.open();
    });
    // Two of the three seconds have passed, so the wait on the gate has to run out.
    clock.advance(2s);
    EXPECT_FALSE(ran.waitOpen(30ms));
    clock.advance(1s);
    ASSERT_TRUE(ran.waitOpen());
    EXPECT_TRUE(onQueue.load());
    EXPECT_THROW(clock.after(1s, ZRDispatchQueue(), [] {}), ZRNilPointerException);
}

// The one test on the real time: the system clock and a timer on it.
TEST(ZRSystemClock, RealTimeDelaysSleepsAndTimersTakeAtLeastTheirTime)
{
    ZRSystemClock clock;
    EXPECT_LE(std::abs(clock.now().msecsTo(QDateTime::currentDateTimeUtc())), 1000);

    const auto begin = std::chrono::steady_clock::now();
    clock.sleepFor(30ms);
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 30ms);

    Gate ran;
    std::atomic<std::chrono::steady_clock::duration> waited{};
    // Taken before the call to after, so the measured time cannot come out shorter than the delay
    // itself.
    const auto scheduled = std::chrono::steady_clock::now();
    clock.after(60ms, ZRDispatchQueue::global(), [&] {
        waited = std::chrono::steady_clock::now() - scheduled;
        ran.open();
    });
    ASSERT_TRUE(ran.waitOpen());
    EXPECT_GE(waited.load(), 60ms);

    auto system = std::make_shared<ZRSystemClock>();
    // Needs no lock: the timer block runs on the main thread, whose loop this test runs itself.
    std::vector<std::chrono::steady_clock::time_point> fires;
    const auto timerStart = std::chrono::steady_clock::now();
    auto timer = ZRTimer::scheduledTimer(
        20ms, true,
        [&] {
            EXPECT_TRUE(zr::isMainThread());
            fires.push_back(std::chrono::steady_clock::now());
        },
        system);
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return fires.size() >= 3; }, generousTimeout));
    timer->invalidate();
    EXPECT_GE(fires.front() - timerStart, 20ms);
    EXPECT_GE(fires[2] - timerStart, 60ms) << "three fires take at least three intervals";
    // More than three fires may have happened by now, so the count is noted. The 60 ms that follow
    // would have room for three more intervals.
    const std::size_t firesAtInvalidation = fires.size();
    zr::test::runMainLoopFor(60ms);
    EXPECT_EQ(fires.size(), firesAtInvalidation);
}

} // namespace
