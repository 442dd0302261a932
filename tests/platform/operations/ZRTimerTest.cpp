/*
 * Drives ZRTimer with a clock that moves only when a test advances it, so intervals of many
 * seconds pass at once. A fire takes two steps: advancing the clock hands it to the main queue,
 * and the callback runs when the main loop turns. The tests use the gap between these steps to
 * imitate a busy main thread and to invalidate a timer whose fire is already queued.
 */
#include "platform/operations/ZRTimer.h"

#include "platform/core/ZRExceptions.h"
#include "platform/dispatch/ZRMainThread.h"
#include "platform/operations/ZRManualClock.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace std::chrono_literals;

class ZRTimerTest : public ::testing::Test {
protected:
    // Lets the main loop run what the clock handed to it.
    void settle() { zr::test::runMainLoopFor(20ms); }

    std::shared_ptr<ZRManualClock> clock = std::make_shared<ZRManualClock>();
};

TEST_F(ZRTimerTest, ARepeatingTimerFiresOnTheMainThreadEveryIntervalUntilInvalidated)
{
    int fires = 0;
    bool onMainThread = true;
    auto timer = ZRTimer::scheduledTimer(
        9s, true,
        [&] {
            // Once false the flag stays false, so one fire on a wrong thread is enough to fail the
            // check at the end.
            onMainThread = onMainThread && zr::isMainThread();
            ++fires;
        },
        clock);
    EXPECT_TRUE(timer->repeats());
    EXPECT_EQ(timer->timeInterval(), 9s);

    // 8 s is one short of the interval; the next 1 s reaches 9 s exactly, which must already fire.
    clock->advance(8s);
    settle();
    EXPECT_EQ(fires, 0);
    clock->advance(1s);
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return fires == 1; }));
    clock->advance(9s);
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return fires == 2; }));
    EXPECT_TRUE(onMainThread);

    timer->invalidate();
    EXPECT_FALSE(timer->isValid());
    // 30 s would hold three more intervals if the timer were still scheduled.
    clock->advance(30s);
    settle();
    EXPECT_EQ(fires, 2);
}

TEST_F(ZRTimerTest, FiresMissedWhileTheMainThreadIsBusyAreSkippedAndTheRhythmIsKept)
{
    int fires = 0;
    auto timer = ZRTimer::scheduledTimer(
        9s, true, [&] { ++fires; }, clock);

    clock->advance(30s); // due at 9, 18 and 27 while the main loop does not run
    settle();
    EXPECT_EQ(fires, 1);

    clock->advance(6s); // 36: the rhythm counts from the start, not from the late fire
    // Counted from the late fire at 30 s, the next one would be due at 39 s and this wait would
    // fail.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return fires == 2; }));
    timer->invalidate();
}

TEST_F(ZRTimerTest, AOneShotTimerFiresOnceAndInvalidatesItself)
{
    int fires = 0;
    auto timer = ZRTimer::scheduledTimer(
        2s, false, [&] { ++fires; }, clock);
    clock->advance(2s);
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return fires == 1; }));
    EXPECT_FALSE(timer->isValid());
    clock->advance(10s);
    settle();
    EXPECT_EQ(fires, 1);
    // The spent timer must also leave no entry behind on the clock.
    EXPECT_EQ(clock->scheduledCount(), 0u);
}

TEST_F(ZRTimerTest, InvalidatingLetsGoOfTheCallbackAndAFireAlreadyHandedOnDoesNotRun)
{
    auto captured = std::make_shared<int>(0);
    int fires = 0;
    auto timer = ZRTimer::scheduledTimer(
        1s, true, [&fires, captured] { ++fires; }, clock);
    // One reference is the local variable, the other the copy inside the timer's callback.
    EXPECT_EQ(captured.use_count(), 2);

    clock->advance(1s); // handed to the main queue, not yet run
    timer->invalidate();
    // The count drops while the fire is still queued, so the queued work must not hold a copy of
    // the callback.
    EXPECT_EQ(captured.use_count(), 1);
    settle();
    EXPECT_EQ(fires, 0);
}

TEST_F(ZRTimerTest, RefusesTimersThatCannotWork)
{
    // The three refusals are an empty callback, a zero interval and a null clock; the last has its
    // own exception type.
    EXPECT_THROW(ZRTimer::scheduledTimer(1s, true, {}, clock), ZRInvalidArgumentException);
    EXPECT_THROW(ZRTimer::scheduledTimer(
                     0s, true, [] {}, clock),
        ZRInvalidArgumentException);
    EXPECT_THROW(ZRTimer::scheduledTimer(
                     1s, false, [] {}, nullptr),
        ZRNilPointerException);
}

} // namespace
