/*
 * Checks how refresh requests are gathered: the first request starts a 100 ms wait, later ones
 * join it, and the delegate then gets one call that carries the forced flag. The firing passes
 * through the refresh queue to the main thread, so the tests move a manual clock on and drain both
 * before they look at what was recorded. The controller tests drive the same path through view and
 * window controllers, each of which is the delegate of its own coalescer.
 */
#include "ZRFoundation/controls/bases/ZRRefreshable.h"
#include "ZRFoundation/controls/bases/ZRRefreshableControllers.h"

#include "platform/dispatch/ZRDispatchDrain.h"
#include "platform/operations/ZRManualClock.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Refreshes are recorded as they reach the main thread; the delay is timed by
// a manual clock, so the test moves time on by hand.
class RecordingDelegate : public ZRRefreshableDelegate {
public:
    std::vector<bool> refreshes;
    // Runs inside the next refresh, once. It is emptied before it is called, so a hook that asks
    // for another refresh is not run again by that refresh.
    std::function<void()> during;
    void refreshForced(bool forced) override
    {
        refreshes.push_back(forced);
        if (during)
            std::exchange(during, {})();
    }
};

class RefreshableTest : public ::testing::Test {
protected:
    // The manual clock has to be the shared one before a test body creates its coalescer, or the
    // wait would follow real time.
    void SetUp() override { ZRClock::setShared(clock); }
    void TearDown() override { ZRClock::setShared(nullptr); }

    // Moves the clock on and lets the main loop run what fell due.
    void advance(std::chrono::milliseconds step)
    {
        // A drain that times out fails the test but returns from this helper only, so the test
        // body still goes on to its own checks.
        clock->advance(step);
        // The hand-off queues on the refresh queue, which queues on the main
        // thread; the drain waits for both (running the main loop meanwhile).
        ASSERT_TRUE(zr::drainDispatch(5s));
    }

    std::shared_ptr<ZRManualClock> clock = std::make_shared<ZRManualClock>();
    RecordingDelegate delegate;
    // Declared last and so destroyed first, while the delegate it was given by plain pointer still
    // exists.
    std::shared_ptr<ZRRefreshable> coalescer;
};

} // namespace

TEST_F(RefreshableTest, ABurstOfRequestsRefreshesOnceATenthOfASecondAfterItsFirst)
{
    coalescer = ZRRefreshable::create(&delegate);
    // Requests fall at 0, 9, ... 81 ms and the clock ends at 90. The step to 100 ms must fire; if
    // each request restarted the wait, the last one would put it off to 181 ms.
    for (int i = 0; i < 10; ++i) {
        coalescer->setNeedsRefreshForced(false);
        clock->advance(9ms);
    }
    // 90 ms after the first request: nothing yet.
    ASSERT_TRUE(zr::drainDispatch(5s));
    EXPECT_TRUE(delegate.refreshes.empty());
    advance(10ms);
    EXPECT_EQ(delegate.refreshes, std::vector<bool>{false});
    advance(500ms);
    EXPECT_EQ(delegate.refreshes.size(), 1u) << "the later requests of the burst add no refresh";
    EXPECT_EQ(coalescer->queueLabel(), QStringLiteral("ZRRefreshable.refresh"));
}

TEST_F(RefreshableTest, OneForcedRequestForcesItsBurstOnly)
{
    coalescer = ZRRefreshable::create(&delegate);
    coalescer->setNeedsRefreshForced(false);
    coalescer->setNeedsRefreshForced(true);
    // An unforced request after a forced one must not clear the flag: false, true, false gives one
    // forced refresh. The next burst starts unforced again.
    coalescer->setNeedsRefreshForced(false);
    advance(100ms);
    coalescer->setNeedsRefreshForced(false);
    advance(100ms);
    EXPECT_EQ(delegate.refreshes, (std::vector<bool>{true, false}));
}

TEST_F(RefreshableTest, AForcedRequestMadeWhileARefreshRunsForcesTheNextOne)
{
    coalescer = ZRRefreshable::create(&delegate);
    // The request arrives while the first refresh is still being delivered. It must open a new
    // wait with its own flag, so clearing the pending state after the delegate returns would lose
    // it.
    delegate.during = [&] { coalescer->setNeedsRefreshForced(true); };
    coalescer->setNeedsRefreshForced(false);
    advance(100ms);
    advance(100ms);
    EXPECT_EQ(delegate.refreshes, (std::vector<bool>{false, true}));
}

TEST_F(RefreshableTest, CancelDropsThePendingRefreshAndALaterRequestArmsAgain)
{
    coalescer = ZRRefreshable::create(&delegate);
    coalescer->setNeedsRefreshForced(false);
    // Cancelled halfway through the wait. The 200 ms step then passes the old due time at 100 ms,
    // where a firing left behind would show up.
    clock->advance(50ms);
    coalescer->cancel();
    EXPECT_FALSE(coalescer->isPending());
    advance(200ms);
    EXPECT_TRUE(delegate.refreshes.empty());
    coalescer->setNeedsRefreshForced(false);
    advance(100ms);
    EXPECT_EQ(delegate.refreshes, std::vector<bool>{false});
}

TEST_F(RefreshableTest, RequestsFromManyThreadsCoalesce)
{
    coalescer = ZRRefreshable::create(&delegate);
    std::vector<std::thread> threads;
    // The clock stands still while 2000 requests come from four threads, so they share one wait.
    // Just one of them is forced, and it must not be lost among the others.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i)
                coalescer->setNeedsRefreshForced(t == 3 && i == 250);
        });
    // Joined before the clock moves, so that no request can arrive after the firing and start a
    // second burst.
    for (std::thread& thread : threads)
        thread.join();
    advance(100ms);
    EXPECT_EQ(delegate.refreshes, std::vector<bool>{true});
}

namespace {

class CountingViewController : public ZRRefreshableViewController {
public:
    // Owned by the test, so it can still be read after the controller is destroyed.
    std::vector<bool>* refreshes;
    explicit CountingViewController(std::vector<bool>* into)
        : refreshes(into)
    { }
    void refreshForced(bool forced) override { refreshes->push_back(forced); }
};

} // namespace

TEST_F(RefreshableTest, RefreshIsImmediateAndThePendingOneStillRuns)
{
    std::vector<bool> refreshes;
    CountingViewController controller(&refreshes);
    EXPECT_TRUE(controller.isVisible());
    controller.setNeedsRefreshForced(true);
    // A direct refresh() is unforced and leaves the pending request alone, flag included: false is
    // recorded at once, then true when the 100 ms are over.
    controller.refresh();
    EXPECT_EQ(refreshes, std::vector<bool>{false});
    advance(100ms);
    EXPECT_EQ(refreshes, (std::vector<bool>{false, true}));
}

TEST_F(RefreshableTest, NoRefreshReachesAControllerThatIsGone)
{
    std::vector<bool> refreshes;
    // Counts are compared with this starting value, since the counter covers the whole process.
    const int before = ZRRefreshable::liveCount();
    {
        CountingViewController controller(&refreshes);
        controller.setNeedsRefresh();
        EXPECT_EQ(ZRRefreshable::liveCount(), before + 1);
    }
    // Goes past the due time with the controller gone, and gives the queued firing the chance to
    // release its hold on the coalescer before the last count.
    advance(200ms);
    EXPECT_TRUE(refreshes.empty());
    EXPECT_EQ(ZRRefreshable::liveCount(), before) << "the cancelled firing let go of the coalescer";
}

TEST_F(RefreshableTest, EveryWayOfMakingAControllerGivesExactlyOneCoalescer)
{
    const int before = ZRRefreshable::liveCount();
    {
        // No layout is registered under this name here, yet the coalescer must exist: it comes
        // with construction, not with loading.
        ZRRefreshableWindowController fromLayout(nullptr, QStringLiteral("Nothing"));
        EXPECT_EQ(ZRRefreshable::liveCount(), before + 1);
        ZRRefreshableWindowController fromWindow(new QWidget);
        EXPECT_EQ(ZRRefreshable::liveCount(), before + 2);
        ZRRefreshableViewController view;
        EXPECT_EQ(ZRRefreshable::liveCount(), before + 3);
        EXPECT_EQ(fromWindow.refreshable()->delegate(), &fromWindow);
        EXPECT_EQ(view.refreshable()->delegate(), &view);
    }
    EXPECT_EQ(ZRRefreshable::liveCount(), before);
}

TEST(RefreshableControllers, LayoutFlagsFollowTheHooks)
{
    ZRRefreshableViewController controller;
    EXPECT_FALSE(controller.isPerformingLayout());
    // The flag spans the hooks: willLayout() raises it and didLayout() lowers it.
    controller.willLayout();
    EXPECT_TRUE(controller.isPerformingLayout());
    controller.layout();
    controller.didLayout();
    EXPECT_FALSE(controller.isPerformingLayout());
    controller.setVisible(false);
    EXPECT_FALSE(controller.isVisible());
}
