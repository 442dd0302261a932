/*
 * Tests how a ZRDispatchGroup counts outstanding work and what happens when the count falls to
 * zero: waiters wake and blocks given to notify() are sent to their queue. Work enters the count
 * through async() or a bare enter(), and leaves it when its block ends, even by an exception, or
 * through leave(). Where a test must show that nothing has happened yet, it pauses for
 * groupQuietWindow or uses a short timed wait().
 */
#include "platform/dispatch/ZRDispatch.h"

#include "platform/core/ZRExceptions.h"

#include "tests/platform/dispatch/DispatchTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;
using zr::test::Counter;
using zr::test::Gate;
using zr::test::generousTimeout;

// Time allowed for a wake-up or notification that must not come. A slow machine cannot make
// correct code fail here, it can only hide a mistake.
constexpr auto groupQuietWindow = 50ms;

TEST(ZRDispatchGroup, WaitReturnsOnceWorkOnEveryQueueHasRun)
{
    const ZRDispatchQueue queues[] = {
        ZRDispatchQueue::create(QStringLiteral("com.halvorsek.test.group.serial")),
        ZRDispatchQueue::create(
            QStringLiteral("com.halvorsek.test.group.concurrent"), ZRDispatchQueueAttributes::Concurrent),
        ZRDispatchQueue::global(ZRDispatchQueuePriority::Low),
    };
    ZRDispatchGroup group;
    std::atomic<int> ran{0};
    for (int i = 0; i < 30; ++i) {
        // The 30 blocks are dealt out in turn, ten to each kind of queue, so one count has to
        // cover queues that finish at different speeds.
        group.async(queues[i % 3], [&] {
            std::this_thread::sleep_for(1ms);
            ran.fetch_add(1);
        });
    }
    ASSERT_TRUE(group.wait(generousTimeout));
    EXPECT_EQ(ran.load(), 30);
}

TEST(ZRDispatchGroup, TimedWaitFailsWhileWorkIsOutstanding)
{
    ZRDispatchGroup group;
    EXPECT_TRUE(group.wait(0ms)) << "an empty group has nothing to wait for";
    group.enter();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(group.wait(30ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);

    // The leave may come before the wait below starts or while it sleeps; both must give true.
    std::thread leaver([&] { group.leave(); });
    EXPECT_TRUE(group.wait(generousTimeout));
    leaver.join();
}

TEST(ZRDispatchGroup, WaitWithoutTimeOutWakesWhenTheLastWorkLeaves)
{
    ZRDispatchGroup group;
    group.enter();
    // Entered twice, so that the first leave() brings the count from 2 to 1 and must wake nobody.
    group.enter();
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        group.wait();
        returned = true;
    });
    group.leave();
    std::this_thread::sleep_for(groupQuietWindow);
    EXPECT_FALSE(returned) << "returned with work outstanding";
    group.leave();
    waiter.join();
    EXPECT_TRUE(returned);
}

TEST(ZRDispatchGroup, NotifyRunsOnceOnItsQueueAfterTheLastLeave)
{
    const ZRDispatchQueue target = ZRDispatchQueue::create(QStringLiteral("com.halvorsek.test.group.notify"));
    ZRDispatchGroup group;
    group.enter();
    group.enter();
    Counter notified;
    std::atomic<bool> onTarget{false};
    group.notify(target, [&] {
        // Stored before arrive(), so the value is settled once waitFor(1) has returned.
        onTarget = ZRDispatchQueue::current() == target;
        notified.arrive();
    });
    group.leave();
    std::this_thread::sleep_for(groupQuietWindow);
    EXPECT_EQ(notified.count(), 0) << "notified with work outstanding";
    group.leave();
    ASSERT_TRUE(notified.waitFor(1));
    EXPECT_TRUE(onTarget);

    // A group that empties again does not repeat an old notification.
    group.enter();
    group.leave();
    // The target is serial, so this empty block runs behind a repeated notification if the second
    // leave() queued one, and the count below would show it.
    target.sync([] {});
    EXPECT_EQ(notified.count(), 1);
}

TEST(ZRDispatchGroup, NotifyOnAnEmptyGroupRunsAtOnce)
{
    ZRDispatchGroup group;
    Counter notified;
    group.notify(ZRDispatchQueue::global(), [&] { notified.arrive(); });
    EXPECT_TRUE(notified.waitFor(1));
}

TEST(ZRDispatchGroup, AThrowingBlockStillLeaves)
{
    zr::test::LogCapture log;
    ZRDispatchGroup group;
    group.async(ZRDispatchQueue::global(), [] { throw std::runtime_error("group block failed"); });
    EXPECT_TRUE(group.wait(generousTimeout));
}

TEST(ZRDispatchGroup, UnbalancedLeaveIsReportedAndIgnored)
{
    zr::test::LogCapture log;
    ZRDispatchGroup group;
    // If this took the count to -1, the enter() below would bring it back to 0 and the timed wait
    // would succeed.
    group.leave();
    EXPECT_EQ(log.count(QStringLiteral("left more often than it was entered")), 1);
    group.enter();
    EXPECT_FALSE(group.wait(10ms)) << "the stray leave was counted";
    group.leave();
    EXPECT_TRUE(group.wait(0ms));
}

TEST(ZRDispatchGroup, CopiesShareTheGroup)
{
    ZRDispatchGroup group;
    const ZRDispatchGroup copy = group;
    EXPECT_EQ(copy, group);
    // Both groups are empty, yet they differ: equality means the same group, not the same count.
    EXPECT_NE(ZRDispatchGroup(), group);
    copy.enter();
    EXPECT_FALSE(group.wait(0ms));
    group.leave();
    EXPECT_TRUE(copy.wait(0ms));
}

TEST(ZRDispatchGroup, WorkNeedsAQueueAndABlock)
{
    ZRDispatchGroup group;
    // A null queue and an empty block are refused by an exception in the caller, before anything
    // reaches a worker.
    EXPECT_THROW(group.async(ZRDispatchQueue(), [] {}), ZRNilPointerException);
    EXPECT_THROW(group.notify(ZRDispatchQueue::global(), ZRDispatchBlock()), ZRNilPointerException);
    EXPECT_TRUE(group.wait(0ms)) << "a refused block must not stay counted";
}

} // namespace
