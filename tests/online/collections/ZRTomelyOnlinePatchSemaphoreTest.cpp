/*
 * Exercises the patch semaphore with real threads blocked in its wait while the time-outs run on a
 * manual clock. A test starts its waiters, polls until the gate counts them, and then advances the
 * clock or signals, because a step taken earlier would miss them.
 */
#include "ZRFoundation/online/collections/ZRTomelyOnlinePatchSemaphore.h"

#include "platform/operations/ZRManualClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace std::chrono_literals;

class PatchGate : public ::testing::Test {
protected:
    void SetUp() override { ZRClock::setShared(clock); }
    void TearDown() override { ZRClock::setShared(nullptr); }
    // Polls in real time, for roughly five seconds at least before giving up, since the manual
    // clock stands still meanwhile.
    bool waitForWaiters(const ZRTomelyOnlinePatchSemaphore& gate, int count)
    {
        for (int i = 0; i < 5000 && gate.waiterCount() < count; ++i)
            std::this_thread::sleep_for(1ms);
        return gate.waiterCount() >= count;
    }
    const std::shared_ptr<ZRManualClock> clock = std::make_shared<ZRManualClock>();
};

TEST_F(PatchGate, AFreeUnitIsTakenAtOnceAndTheNextWaitGivesUpOnlyWhenTheClockPassesItsTimeOut)
{
    ZRTomelyOnlinePatchSemaphore gate(1);
    EXPECT_TRUE(gate.wait(100s));
    EXPECT_EQ(gate.value(), 0);

    // -1 means no answer yet, so a wait that ends early shows up with either result.
    std::atomic<int> outcome{-1};
    std::thread waiter([&] { outcome = gate.wait(100s) ? 1 : 0; });
    ASSERT_TRUE(waitForWaiters(gate, 1));
    clock->advance(99s);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(outcome.load(), -1) << "still waiting before 100 s have passed on the clock";
    clock->advance(1s);
    waiter.join();
    EXPECT_EQ(outcome.load(), 0) << "the time-out ends the wait without a unit";
    EXPECT_EQ(gate.value(), 0) << "the unit stays with its holder";
}

TEST_F(PatchGate, ASignalHandsTheUnitToOneWaiterAndALateTimeOutChangesNothing)
{
    ZRTomelyOnlinePatchSemaphore gate(0);
    std::atomic<int> taken{0};
    std::thread first([&] { taken += gate.wait(100s) ? 1 : 0; });
    std::thread second([&] { taken += gate.wait(100s) ? 1 : 0; });
    ASSERT_TRUE(waitForWaiters(gate, 2));
    gate.signal();
    // The woken waiter leaves the gate before it counts its unit.
    for (int i = 0; i < 5000 && (gate.waiterCount() > 1 || taken.load() < 1); ++i)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(taken.load(), 1);
    EXPECT_EQ(gate.waiterCount(), 1);
    clock->advance(100s);
    first.join();
    second.join();
    // The signal served one waiter and the other timed out, so the sum stays 1. With nobody
    // waiting, the next signal raises the value instead.
    EXPECT_EQ(taken.load(), 1) << "one unit, one holder";
    EXPECT_EQ(gate.value(), 0);
    gate.signal();
    EXPECT_EQ(gate.value(), 1);
}

} // namespace
