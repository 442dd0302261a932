/*
 * Drives ZRNetworkStatusController with ZRManualReachability monitors whose status each test sets
 * by hand, then checks what networkIsReachable() answers and what arrives at the default
 * notification center. A NotificationLog has to exist before the status changes, because it
 * records what is posted while it is registered. Posts are expected to have arrived when
 * setStatus() returns, so the tests read the log at once without running an event loop. The
 * notification center, the user defaults and the shared controller belong to the whole process, so
 * state left in them reaches later tests.
 */
#include "ZRFoundation/files/ZRNetworkStatusController.h"

#include "platform/defaults/ZRUserDefaults.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/operations/ZRManualReachability.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QVariantMap>

#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Collects ZRNetworkStatusChangedNotification as posted.
class NotificationLog {
public:
    struct Entry {
        QVariant object;
        QVariantMap userInfo;
        // Thread that ran the observer block, which shows where the notification was posted from.
        std::thread::id thread;
    };

    NotificationLog()
    {
        // Registered under this, the same key the destructor hands to removeObserver(). The block
        // also captures this, so it must not outlive the log.
        ZRNotificationCenter::defaultCenter().addObserver(
            this, ZRNetworkStatusChangedNotification, {}, [this](const ZRNotification& notification) {
                std::lock_guard lock(m_mutex);
                m_entries.push_back({notification.object(), notification.userInfo(), std::this_thread::get_id()});
            });
    }
    ~NotificationLog() { ZRNotificationCenter::defaultCenter().removeObserver(this); }

    std::vector<Entry> entries()
    {
        // Copies under the lock, so a caller can walk the result while another thread is still
        // posting.
        std::lock_guard lock(m_mutex);
        return m_entries;
    }

private:
    // A mutex member also makes the class neither copyable nor movable, which keeps the registered
    // this pointer valid.
    std::mutex m_mutex;
    std::vector<Entry> m_entries;
};

// The shared controller starts its monitor from a background block, which may
// still be due, or running, when the process ends at once. Each run is a fresh
// process (the test program started again for this one statement), as the
// fault only shows on the first use in a process.
TEST(ZRNetworkStatusControllerDeathTest, AProcessEndingRightAfterMakingTheSharedControllerExitsCleanly)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Timing decides whether the background block is still pending, hence many runs. HasFailure()
    // ends the loop at the first bad run instead of reporting the same failure up to 50 times.
    for (int run = 0; run < 50 && !HasFailure(); ++run) {
        EXPECT_EXIT(
            {
                ZRNetworkStatusController::sharedNetworkStatusController();
                std::exit(0);
            },
            ::testing::ExitedWithCode(0), "")
            << "run " << run;
    }
}

TEST(ZRNetworkStatusController, TheNotificationNameIsTheAgreedOne)
{
    EXPECT_EQ(ZRNetworkStatusChangedNotification, QStringLiteral("ZR_NetworkStatusChanged_Notification"));
}

TEST(ZRNetworkStatusController, OnlyANetworkReportedUnreachableCountsAsUnreachable)
{
    // Unknown is the case to watch: it answers true, so a status that is not known does not count
    // as being offline.
    const std::pair<ZRReachabilityStatus, bool> cases[] = {
        {ZRReachabilityStatus::NotReachable, false},
        {ZRReachabilityStatus::Reachable, true},
        {ZRReachabilityStatus::Unknown, true},
    };
    for (const auto& [status, reachable] : cases) {
        auto controller = ZRNetworkStatusController::create(std::make_shared<ZRManualReachability>(status));
        EXPECT_EQ(controller->networkIsReachable(), reachable) << static_cast<int>(status);
    }
}

TEST(ZRNetworkStatusController, EveryChangeIsPostedWithTheNewStateOnTheMonitorsThread)
{
    NotificationLog log;
    auto monitor = std::make_shared<ZRManualReachability>(ZRReachabilityStatus::Reachable);
    auto controller = ZRNetworkStatusController::create(monitor);
    EXPECT_TRUE(controller->isMonitoring());

    std::thread offline([&] { monitor->setStatus(ZRReachabilityStatus::NotReachable); });
    // Must be read before join(), since a joined std::thread answers with the empty id.
    const std::thread::id offlineThread = offline.get_id();
    // Joining before the next change fixes the order of the entries: index 0 comes from the other
    // thread, index 1 from this one.
    offline.join();
    EXPECT_FALSE(controller->networkIsReachable());
    monitor->setStatus(ZRReachabilityStatus::Reachable);

    const std::vector<NotificationLog::Entry> entries = log.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_FALSE(entries[0].object.isValid());
    EXPECT_EQ(entries[0].userInfo, QVariantMap({{"networkIsReachable", false}}));
    EXPECT_EQ(entries[0].thread, offlineThread);
    EXPECT_EQ(entries[1].userInfo, QVariantMap({{"networkIsReachable", true}}));
    EXPECT_EQ(entries[1].thread, std::this_thread::get_id());
}

TEST(ZRNetworkStatusController, TheIgnoreDefaultMakesTheNetworkReachableAndSilent)
{
    // A stored false is enough to silence the controller, while a missing key is not. A plain
    // boolean lookup that answers false for both could not tell them apart.
    ZRUserDefaults::standardUserDefaults()->setBool(false, QStringLiteral("ignore_internet_connection_warnings"));
    NotificationLog log;
    auto monitor = std::make_shared<ZRManualReachability>(ZRReachabilityStatus::NotReachable);
    auto controller = ZRNetworkStatusController::create(monitor);

    EXPECT_TRUE(controller->networkIsReachable());
    EXPECT_FALSE(controller->isMonitoring());
    monitor->setStatus(ZRReachabilityStatus::Reachable);
    monitor->setStatus(ZRReachabilityStatus::NotReachable);
    EXPECT_TRUE(log.entries().empty());

    // The EXPECT checks above do not return on failure, so the key is always removed again for
    // later tests. The same controller then answers from its monitor, which shows that the default
    // is looked up per question and not kept from creation.
    ZRUserDefaults::standardUserDefaults()->removeObjectForKey(QStringLiteral("ignore_internet_connection_warnings"));
    EXPECT_FALSE(controller->networkIsReachable());
}

TEST(ZRNetworkStatusController, StoppedMonitoringPostsNothing)
{
    NotificationLog log;
    auto monitor = std::make_shared<ZRManualReachability>();
    auto controller = ZRNetworkStatusController::create(monitor);
    controller->stopMonitoringInternetConnection();
    monitor->setStatus(ZRReachabilityStatus::NotReachable);
    EXPECT_TRUE(log.entries().empty());
    EXPECT_FALSE(controller->networkIsReachable()) << "the state is still answered";

    controller->monitorInternetConnection();
    monitor->setStatus(ZRReachabilityStatus::Reachable);
    // One entry, not two: the change made while monitoring was stopped is not posted afterwards.
    EXPECT_EQ(log.entries().size(), 1u);
}

TEST(ZRNetworkStatusController, AReplacedMonitorIsNoLongerHeard)
{
    NotificationLog log;
    auto first = std::make_shared<ZRManualReachability>();
    auto second = std::make_shared<ZRManualReachability>(ZRReachabilityStatus::NotReachable);
    auto controller = ZRNetworkStatusController::create(first);
    controller->setReachability(second);
    EXPECT_EQ(controller->reachability(), second);
    EXPECT_FALSE(controller->networkIsReachable());

    first->setStatus(ZRReachabilityStatus::NotReachable);
    // Covers the swap too: setReachability() itself posts nothing.
    EXPECT_TRUE(log.entries().empty());
    second->setStatus(ZRReachabilityStatus::Reachable);
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(log.entries()[0].userInfo.value("networkIsReachable"), QVariant(true));
}

TEST(ZRNetworkStatusController, AMonitorSetBeforeTheBackgroundStartIsTheOneWatched)
{
    NotificationLog log;
    auto controller = ZRNetworkStatusController::create();
    auto monitor = std::make_shared<ZRManualReachability>(ZRReachabilityStatus::Reachable);
    // Given before the background start has been waited for, so that start has to keep this
    // monitor and not put one of its own in its place.
    controller->setReachability(monitor);
    // Fatal on failure, because a controller that is not yet monitoring would not hear the change
    // below.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return controller->isMonitoring(); }));
    EXPECT_EQ(controller->reachability(), monitor);

    monitor->setStatus(ZRReachabilityStatus::NotReachable);
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(log.entries()[0].userInfo.value("networkIsReachable"), QVariant(false));
}

TEST(ZRNetworkStatusController, TheSharedControllerTakesAnotherMonitor)
{
    const auto shared = ZRNetworkStatusController::sharedNetworkStatusController();
    EXPECT_EQ(shared, ZRNetworkStatusController::sharedNetworkStatusController());
    auto monitor = std::make_shared<ZRManualReachability>(ZRReachabilityStatus::NotReachable);
    shared->setReachability(monitor);
    // Asked without waiting for isMonitoring(): the answer comes from the monitor just set,
    // whether or not the background start has run.
    EXPECT_FALSE(shared->networkIsReachable());
    monitor->setStatus(ZRReachabilityStatus::Reachable);
    EXPECT_TRUE(shared->networkIsReachable());
}

} // namespace
