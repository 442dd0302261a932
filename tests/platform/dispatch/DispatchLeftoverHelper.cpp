// A test program whose tests leave work on the dispatch queues when they end,
// run by ZRDispatchLeftoverTest: the test main waits for that work after each
// test, and fails a test whose work does not end in time. The runner shortens
// that wait to 1.5 s; the times below are chosen against it.

#include "platform/dispatch/ZRDispatchQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

std::atomic<bool> shortWorkDone{false};

TEST(Leftover, ShortWorkIsWaitedFor)
{
    ZRDispatchQueue::global().async([] {
        std::this_thread::sleep_for(200ms);
        shortWorkDone = true;
    });
}

TEST(Leftover, TheNextTestFindsItDone)
{
    EXPECT_TRUE(shortWorkDone);
}

TEST(Leftover, WorkThatOutlastsTheWaitFailsTheTest)
{
    // Longer than the test main waits, and over by the time its last wait
    // before the program ends runs out.
    ZRDispatchQueue::global().async([] { std::this_thread::sleep_for(2500ms); });
}

} // namespace
