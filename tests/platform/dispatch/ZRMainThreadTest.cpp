/*
 * Checks how work reaches the main thread and how functions refuse the wrong one. The test body is
 * itself on the main thread, so queued work stays pending until it turns the loop.
 */
#include "platform/dispatch/ZRMainThread.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(ZRMainThread, PerformRunsInlineOnTheMainThreadAndQueuesFromOthers)
{
    ASSERT_TRUE(zr::isMainThread());
    bool ranInline = false;
    zr::performOnMainThread([&] { ranInline = true; });
    EXPECT_TRUE(ranInline);

    std::atomic<bool> ranOnMain{false};
    std::atomic<bool> posted{false};
    std::thread worker([&] {
        EXPECT_FALSE(zr::isMainThread());
        zr::performOnMainThread([&] { ranOnMain = zr::isMainThread(); });
        posted = true;
    });
    // The join returns although the loop has not turned, which shows that performing from a worker
    // queues the block without waiting for it.
    worker.join();
    EXPECT_TRUE(posted);
    EXPECT_FALSE(ranOnMain) << "must not run before the main loop turns";
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return ranOnMain.load(); }));
}

TEST(ZRMainThread, EnqueueDefersEvenOnTheMainThread)
{
    bool ran = false;
    zr::enqueueOnMainThread([&] { ran = true; });
    EXPECT_FALSE(ran);
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return ran; }));
}

int guardedMainOnly(bool* reached)
{
    // On another thread the macro returns its argument from this function, so -1 comes back and
    // reached stays untouched.
    ZR_REQUIRE_MAIN_THREAD(-1);
    *reached = true;
    return 1;
}

int guardedBackgroundOnly(bool* reached)
{
    ZR_FORBID_MAIN_THREAD(-1);
    *reached = true;
    return 1;
}

TEST(ZRMainThread, ThreadContractsRefuseTheWrongThread)
{
    bool reached = false;
    EXPECT_EQ(guardedBackgroundOnly(&reached), -1);
    EXPECT_FALSE(reached);
    EXPECT_EQ(guardedMainOnly(&reached), 1);
    EXPECT_TRUE(reached);

    // Cleared again because the accepted call above set it; otherwise the refused call could not
    // be seen to leave it alone.
    reached = false;
    int fromWorker = 0;
    std::thread([&] { fromWorker = guardedMainOnly(&reached); }).join();
    EXPECT_EQ(fromWorker, -1);
    EXPECT_FALSE(reached);
}

} // namespace
