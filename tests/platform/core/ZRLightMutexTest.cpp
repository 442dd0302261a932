#include "platform/core/ZRLightMutex.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace {

// Threads that take the lock all at once, many times over, each see the
// guarded count as the last holder left it: no increment is lost, and a
// holder never finds another inside.
TEST(ZRLightMutex, ThreadsTakingItAtOnceEachHoldItAlone)
{
    zr::LightMutex mutex;
    long count = 0;
    int inside = 0;
    bool overlapped = false;
    constexpr int threadCount = 8;
    constexpr int rounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < rounds; ++i) {
                const std::lock_guard lock(mutex);
                if (++inside != 1)
                    overlapped = true;
                ++count;
                // Now and then a holder yields, so that others come to wait.
                if (i % 4096 == 0)
                    std::this_thread::yield();
                --inside;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(count, long(threadCount) * rounds);
    EXPECT_FALSE(overlapped);
}

TEST(ZRLightMutex, TryLockFailsWhileAnotherHoldsIt)
{
    zr::LightMutex mutex;
    mutex.lock();
    bool taken = true;
    std::thread([&] { taken = mutex.try_lock(); }).join();
    EXPECT_FALSE(taken);
    mutex.unlock();
    std::thread([&] {
        taken = mutex.try_lock();
        if (taken)
            mutex.unlock();
    }).join();
    EXPECT_TRUE(taken);
}

} // namespace
