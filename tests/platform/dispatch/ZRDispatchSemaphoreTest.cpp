/*
 * Checks the counting semaphore's units, its timeouts, its wake-up of a blocked thread and its use
 * as a lock. A zero timeout serves as a poll, so a test can read from the result whether a unit
 * was left. The threaded tests bound their waiting through the dispatch test helpers, so a lost
 * signal fails instead of hanging.
 */
#include "platform/dispatch/ZRDispatch.h"

#include "platform/core/ZRExceptions.h"

#include "tests/platform/dispatch/DispatchTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace std::chrono_literals;
using zr::test::finishesWithin;
using zr::test::generousTimeout;

class SemaphoreUnits : public ::testing::TestWithParam<long> { };

// With a start of 3, polls 0, 1 and 2 succeed and the fourth wait runs into its timeout; with 0
// the loop is skipped and the first wait already times out.
TEST_P(SemaphoreUnits, GivesOutExactlyItsUnitsThenTimesOut)
{
    const ZRDispatchSemaphore semaphore(GetParam());
    for (long i = 0; i < GetParam(); ++i)
        EXPECT_TRUE(semaphore.wait(0ms)) << "unit " << i;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(semaphore.wait(30ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);

    // The timed-out wait must leave no trace: signal finds no waiter and keeps the unit, one poll
    // takes it, and the next finds nothing.
    EXPECT_FALSE(semaphore.signal()) << "nobody was waiting";
    EXPECT_TRUE(semaphore.wait(0ms)) << "the signalled unit was lost";
    EXPECT_FALSE(semaphore.wait(0ms));
}

INSTANTIATE_TEST_SUITE_P(Initial, SemaphoreUnits, ::testing::Values(0L, 1L, 3L));

TEST(ZRDispatchSemaphore, SignalWakesAThreadWaitingForever)
{
    const ZRDispatchSemaphore semaphore(0);
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        semaphore.wait();
        returned = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(returned);
    semaphore.signal();
    ASSERT_TRUE(finishesWithin([&] { waiter.join(); }));
    EXPECT_TRUE(returned);
}

TEST(ZRDispatchSemaphore, OneUnitAdmitsOneBlockAtATime)
{
    // The connection's transaction lock: one transaction at a time.
    const ZRDispatchSemaphore lock(1);
    // The queue has to be concurrent, since a serial one would keep the blocks apart by itself and
    // hide a lock that does not hold.
    const ZRDispatchQueue queue = ZRDispatchQueue::create(
        QStringLiteral("com.halvorsek.test.semaphore"), ZRDispatchQueueAttributes::Concurrent);
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    ZRDispatchGroup group;
    for (int i = 0; i < 16; ++i) {
        group.async(queue, [&] {
            lock.wait();
            // fetch_add returns the count before the addition, so anything but 0 means another
            // block is still between wait and signal.
            if (inside.fetch_add(1) != 0)
                overlapped = true;
            std::this_thread::sleep_for(1ms);
            inside.fetch_sub(1);
            lock.signal();
        });
    }
    ASSERT_TRUE(group.wait(generousTimeout));
    EXPECT_FALSE(overlapped);
}

TEST(ZRDispatchSemaphore, CopiesShareUnitsAndNegativeStartsAreRefused)
{
    const ZRDispatchSemaphore semaphore(1);
    const ZRDispatchSemaphore copy = semaphore;
    EXPECT_EQ(copy, semaphore);
    EXPECT_TRUE(copy.wait(0ms));
    EXPECT_FALSE(semaphore.wait(0ms));
    EXPECT_THROW(ZRDispatchSemaphore(-1), ZRInvalidArgumentException);
}

} // namespace
