/*
 * Checks the base sync engine: its state and status notifications, its queues, the one-shot timer
 * behind automatic sync, and the settings that decide whether sync is on. The timer tests put a
 * counter in place of the sync itself and move a manual clock, then run the main loop, because
 * timer changes and runs are handed to queues and show up after the call has returned. The
 * settings tests use a fixture with an open library, since the shared folder choice is kept in the
 * library's metadata. Notifications are counted by a small observer that is registered for as long
 * as it lives.
 */
#include "ZRFoundation/files/library/ZRFileController.h"
#include "ZRFoundation/foundation/ZRBundle.h"
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "ZRFoundation/sync/engine/ZRRemoteLibraryManager.h"
#include "ZRFoundation/sync/engine/ZRRevisionStore.h"
#include "ZRFoundation/sync/transports/ZRSharedLibraryFileAccessController.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/notifications/ZRObjectReference.h"
#include "platform/operations/ZRManualClock.h"
#include "platform/operations/ZRManualReachability.h"
#include "platform/operations/ZROperationQueue.h"
#include "tests/plugins/PluginTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace {

using Engine = ZRRemoteLibraryManager;
using namespace std::chrono_literals;

// Counts the posts of one notification and keeps the last one.
class Posts {
public:
    // Registers itself as the observer, with an empty sender filter, so posts with and without a
    // sender are counted. The block captures this, so the object has to stay where it is until the
    // destructor takes the registration back.
    explicit Posts(const QString& name)
    {
        ZRNotificationCenter::defaultCenter().addObserver(this, name, {}, [this](const ZRNotification& notification) {
            std::lock_guard lock(m_mutex);
            ++m_count;
            m_last = notification;
        });
    }
    ~Posts() { ZRNotificationCenter::defaultCenter().removeObserver(this); }
    int count() const
    {
        std::lock_guard lock(m_mutex);
        return m_count;
    }
    ZRNotification last() const
    {
        std::lock_guard lock(m_mutex);
        return m_last;
    }

private:
    mutable std::mutex m_mutex;
    int m_count = 0;
    ZRNotification m_last;
};

class SyncEngine : public ::testing::Test {
protected:
    void SetUp() override
    {
        clock = std::make_shared<ZRManualClock>();
        engine = Engine::make(clock);
        ASSERT_TRUE(engine);
        // The runner writes into the fixture, so no sync may start once the fixture is gone;
        // TearDown therefore invalidates the timer and lets queued work finish.
        engine->setSyncRunner([this] { ++runs; });
    }
    void TearDown() override
    {
        engine->invalidateSyncTimer();
        zr::test::runMainLoopFor(20ms);
    }
    // Lets the main queue and the global queue run what was handed to them.
    void settle() { zr::test::runMainLoopFor(30ms); }

    std::shared_ptr<ZRManualClock> clock;
    std::shared_ptr<Engine> engine;
    std::atomic<int> runs{0};
};

TEST_F(SyncEngine, StateAboveTwoReadsIdleAndEveryChangeIsPosted)
{
    Posts changes(ZRRemoteLibraryManagerSyncStateChanged);
    EXPECT_EQ(engine->syncState(), 0);
    struct Case {
        std::uint32_t stored;
        int read;
    };
    // 2 and 1 read back as stored, 3 and 0xFFFFFFFF read as 0. The last three cases read as 0 one
    // after the other and still bring the count to 5, so a post follows each store and not each
    // change of the visible state.
    for (const Case& test : {Case{2, 2}, Case{1, 1}, Case{3, 0}, Case{0xFFFFFFFFu, 0}, Case{0, 0}}) {
        engine->setSyncCounter(test.stored);
        EXPECT_EQ(engine->syncState(), test.read) << test.stored;
    }
    EXPECT_EQ(changes.count(), 5);
    EXPECT_FALSE(changes.last().object().isValid());
}

TEST_F(SyncEngine, StatusIsPostedWithItsSenderAndAFraction)
{
    Posts updates(ZRRemoteLibraryManagerStatusUpdated);
    int sender = 0;
    const QVariant senderObject = ZRObjectReference::variant(&sender);
    engine->updateSyncStatus(QStringLiteral("Uploading local changes"), 35, senderObject);
    ASSERT_EQ(updates.count(), 1);
    EXPECT_EQ(ZRObjectReference::fromVariant(updates.last().object()), ZRObjectReference::unowned(&sender));
    const auto status = updates.last()
                            .userInfo()
                            .value(ZRRemoteLibraryManagerSyncNotificationKeyStatusObject)
                            .value<ZRRemoteLibraryManagerStatus>();
    EXPECT_EQ(status.status(), QStringLiteral("Uploading local changes"));
    // 35 is a percentage and becomes 0.35, while the call below takes the fraction itself. The
    // comparison is in float because the value may have passed through one.
    EXPECT_FLOAT_EQ(static_cast<float>(status.progress()), 0.35f);
    engine->updateSyncStatusWithFraction(QStringLiteral("Sync finished"), 1.0f, senderObject);
    EXPECT_DOUBLE_EQ(updates.last()
                         .userInfo()
                         .value(ZRRemoteLibraryManagerSyncNotificationKeyStatusObject)
                         .value<ZRRemoteLibraryManagerStatus>()
                         .progress(),
        1.0);
    EXPECT_DOUBLE_EQ(ZRRemoteLibraryManagerStatus(QStringLiteral("x"), 1.7).progress(), 1.0);
}

TEST_F(SyncEngine, QueuesAndPersistedWork)
{
    EXPECT_EQ(engine->queueEventType(), 100);
    EXPECT_FALSE(engine->persistsOperations());
    EXPECT_EQ(engine->operationQueue()->maxConcurrentOperationCount(), 5);
    EXPECT_EQ(engine->observerQueue()->maxConcurrentOperationCount(), 1);
    EXPECT_EQ(engine->observerQueue()->name(), QStringLiteral("com.halvorsek.remote.library.manager.observer"));
    EXPECT_EQ(engine->syncQueue().label(), QStringLiteral("com.halvorsek.remotelibrary.sync"));
    EXPECT_EQ(engine->fileChecksumQueue().label(), QStringLiteral("com.halvorsek.remotelibrary.checksum"));
    // The first wait takes the single slot, the second fails at once instead of blocking because
    // its timeout is zero, and the signal puts the slot back for later syncs.
    EXPECT_TRUE(engine->syncSemaphore().wait(0ns));
    EXPECT_FALSE(engine->syncSemaphore().wait(0ns)); // one slot
    engine->syncSemaphore().signal();
    EXPECT_TRUE(engine->appliedRevisionStore()->filePath().endsWith(QStringLiteral("/mergedpatches.json")));
    zr::test::LogCapture log;
    EXPECT_FALSE(engine->scheduleOperationForQueueEvent(nullptr, {}));
    EXPECT_EQ(log.count(QStringLiteral("Attempting to schedule remote library manager operations unexpectedly")), 1);
}

TEST_F(SyncEngine, TimerSyncsOnceAtOnceAndAgainWhenItFires)
{
    engine->resumeSyncTimerAndSyncImmediately(true);
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return runs.load() == 1; }));
    const std::shared_ptr<ZRTimer> timer = engine->syncTimer();
    ASSERT_TRUE(timer && timer->isValid());
    EXPECT_EQ(timer->timeInterval(), 120s);
    EXPECT_FALSE(timer->repeats());

    // A valid timer is left alone, even when an immediate sync is asked for.
    engine->resumeSyncTimerAndSyncImmediately(true, 10.0);
    settle();
    // Neither the 10 s interval nor the request to sync at once takes effect while the old timer
    // is valid, so repeated resumes cannot pile up syncs.
    EXPECT_EQ(engine->syncTimer(), timer);
    EXPECT_EQ(runs.load(), 1);

    // 119 s and 1 s add up to the interval of 120 s, so this checks that the timer is not early as
    // well as that it fires.
    clock->advance(119s);
    settle();
    EXPECT_EQ(runs.load(), 1);
    clock->advance(1s);
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return runs.load() == 2; }));
    EXPECT_FALSE(timer->isValid());
    // The fired timer is spent: the next resume makes a new one.
    engine->resumeSyncTimerAndSyncImmediately(false, 10.0);
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return engine->syncTimer() != timer; }));
    EXPECT_EQ(engine->syncTimer()->timeInterval(), 10s);
    settle();
    EXPECT_EQ(runs.load(), 2);
}

TEST_F(SyncEngine, InvalidationThenResumptionLeavesAFreshTimer)
{
    engine->resumeSyncTimerAndSyncImmediately(false);
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return engine->syncTimer() != nullptr; }));
    const std::shared_ptr<ZRTimer> first = engine->syncTimer();
    // Both calls are made without running the main loop in between. The resume must not take the
    // timer just given up for a valid one, or no timer would be left.
    engine->invalidateSyncTimer();
    engine->resumeSyncTimerAndSyncImmediately(false, 10.0);
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return engine->syncTimer() && engine->syncTimer() != first; }));
    EXPECT_FALSE(first->isValid());
    EXPECT_TRUE(engine->syncTimer()->isValid());
}

TEST_F(SyncEngine, NoTimerWithoutAutomaticSync)
{
    ZRUserDefaults::standardUserDefaults()->setBool(false, ZRSynchronizesAutomaticallyKey);
    // The setting outweighs the request: with automatic sync off, even an immediate sync is not
    // run.
    engine->resumeSyncTimerAndSyncImmediately(true);
    settle();
    EXPECT_FALSE(engine->syncTimer());
    EXPECT_EQ(runs.load(), 0);
}

TEST_F(SyncEngine, SwitchingAutomaticSyncOnSyncsThreeSecondsLater)
{
    ZRUserDefaults::standardUserDefaults()->setBool(false, ZRSynchronizesAutomaticallyKey);
    Posts prefs(ZRRemoteLibraryManagerSyncPrefsUpdatedNotification);
    engine->setSynchronizesAutomatically(true);
    EXPECT_EQ(prefs.count(), 1);
    EXPECT_EQ(ZRObjectReference::fromVariant(prefs.last().object()), ZRObjectReference::unowned(engine.get()));
    // 2900 ms and 100 ms make the three seconds; shortly before the end there is still no timer.
    // At three seconds one sync runs and the regular 120 s timer is set.
    clock->advance(2900ms);
    settle();
    EXPECT_FALSE(engine->syncTimer());
    clock->advance(100ms);
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return runs.load() == 1 && engine->syncTimer(); }));
    EXPECT_EQ(engine->syncTimer()->timeInterval(), 120s);

    // Held here because the engine drops its own pointer, and the old timer's validity could not
    // be asked for afterwards.
    const std::shared_ptr<ZRTimer> timer = engine->syncTimer();
    engine->setSynchronizesAutomatically(false);
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return !timer->isValid(); }));
    EXPECT_FALSE(engine->syncTimer());
    EXPECT_EQ(prefs.count(), 2);
}

TEST(LockingOperation, CancelledBeforeItRunsEndsWithItsCancelledBlock)
{
    for (const bool cancelFirst : {true, false}) {
        SCOPED_TRACE(cancelFirst);
        std::atomic<int> worked{0}, completed{0}, cancelled{0};
        auto operation = std::make_shared<ZRLockingOperation>([&] { ++worked; });
        operation->setCompletionBlock([&] { ++completed; });
        operation->setCancelledBlock([&] { ++cancelled; });
        const auto queue = ZROperationQueue::create(QStringLiteral("locking"));
        // A suspended queue holds the operation back, so the cancel surely comes before its start.
        // With the cancel the counts for worked, completed and cancelled are 0, 0, 1; without it
        // they are 1, 1, 0.
        queue->setSuspended(true);
        queue->addOperation(operation);
        if (cancelFirst)
            operation->cancel();
        queue->setSuspended(false);
        operation->waitUntilFinished();
        queue->waitUntilAllOperationsAreFinished();
        EXPECT_EQ(worked.load(), cancelFirst ? 0 : 1);
        EXPECT_EQ(completed.load(), cancelFirst ? 0 : 1);
        EXPECT_EQ(cancelled.load(), cancelFirst ? 1 : 0);
    }
}

TEST(SyncEngineMaking, NoEngineInTheCompanion)
{
    // The identifier belongs to the whole process. It is put back at the end, and the checks in
    // between are EXPECTs, so a failure does not skip that line and leave later tests without an
    // engine.
    ZRBundle::setMainBundleIdentifier(ZRQuotivaBundleIdentifier);
    EXPECT_FALSE(Engine::make());
    EXPECT_FALSE(Engine::sharedInstance());
    ZRBundle::setMainBundleIdentifier(ZRTomelyBundleIdentifier);
}

TEST(SyncEngineMaking, TheEngineAnswersTheFileControllersSyncQuestion)
{
    // An emptied provider makes sure that the answer below comes from the engine made next and not
    // from one of an earlier test.
    ZRFileController::setSyncEnabledProvider({});
    const auto engine = Engine::make();
    ASSERT_TRUE(engine);
    EXPECT_FALSE(ZRFileController::sharedInstance()->usesFixedFileStructure());
    engine->setLocalNetworkSyncEnabled(true);
    EXPECT_TRUE(ZRFileController::sharedInstance()->usesFixedFileStructure());
}

// --- Settings, with a library open

class FakePeers final : public ZRLibraryPeerDirectory {
public:
    // Plain fields that a test changes after handing the object over; the engine asks again when
    // it is queried, as the peers test shows.
    bool linked = false;
    int online = 0, offline = 0;
    bool isLinked() const override { return linked; }
    int linkedPeerCount() const override { return online; }
    int linkedOfflinePeerCount() const override { return offline; }
};

class SyncSettings : public zr::test::plugins::LibraryFixture {
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        engine = Engine::make();
        ASSERT_TRUE(engine);
    }
    std::shared_ptr<Engine> engine;
};

TEST_F(SyncSettings, SharedFolderSettingLivesInTheLibrarysLocalMetadata)
{
    Posts prefs(ZRRemoteLibraryManagerSyncPrefsUpdatedNotification);
    EXPECT_FALSE(engine->sharedLibrarySyncEnabled());
    // Unset and off both read as disabled; this second question tells them apart.
    EXPECT_FALSE(engine->sharedLibrarySyncPreferenceHasBeenSet());
    // Storing off where nothing was stored still counts as a choice: it writes 0 and posts.
    engine->setSharedLibrarySyncEnabled(false);
    EXPECT_FALSE(engine->sharedLibrarySyncEnabled());
    EXPECT_TRUE(engine->sharedLibrarySyncPreferenceHasBeenSet());
    EXPECT_EQ(library()->localMetadataValueForKey(QStringLiteral("sync_enabled")), QStringLiteral("0"));
    engine->setSharedLibrarySyncEnabled(true);
    EXPECT_TRUE(engine->sharedLibrarySyncEnabled());
    EXPECT_TRUE(engine->syncEnabled());
    EXPECT_TRUE(engine->isSetUpWithAnyFileAccessController());
    EXPECT_EQ(prefs.count(), 2);
}

TEST_F(SyncSettings, LocalNetworkAloneEnablesSync)
{
    EXPECT_FALSE(engine->syncEnabled());
    engine->setLocalNetworkSyncEnabled(true);
    EXPECT_TRUE(engine->localNetworkSyncEnabled());
    EXPECT_TRUE(engine->syncEnabled());
    EXPECT_TRUE(engine->synchronizesAutomatically()); // registered default
}

TEST_F(SyncSettings, WifiOnlyPostsNothingAndTheMonitorTellsTheMedium)
{
    Posts prefs(ZRRemoteLibraryManagerSyncPrefsUpdatedNotification);
    engine->setWifiOnly(true);
    EXPECT_TRUE(engine->wifiOnly());
    EXPECT_EQ(prefs.count(), 0);
    EXPECT_FALSE(engine->isOnLocalNetwork()); // no monitor
    const auto monitor = std::make_shared<ZRManualReachability>(ZRReachabilityStatus::Reachable);
    engine->setReachability(monitor);
    // Being reachable is not enough, and a local network does not count once the status is not
    // reachable: the three steps give false, true, false.
    EXPECT_FALSE(engine->isOnLocalNetwork());
    monitor->setReachableViaLocalNetwork(true);
    EXPECT_TRUE(engine->isOnLocalNetwork());
    monitor->setStatus(ZRReachabilityStatus::NotReachable);
    EXPECT_FALSE(engine->isOnLocalNetwork());
}

TEST_F(SyncSettings, LastSyncDateFallsBackToTheSharedFolder)
{
    ZRSharedLibraryFileAccessController::resetSharedControllerForTesting();
    const auto defaults = ZRUserDefaults::standardUserDefaults();
    const QDateTime sharedDate = QDateTime::fromSecsSinceEpoch(1600000000, Qt::UTC);
    EXPECT_FALSE(engine->lastSyncDate().isValid());
    defaults->setDate(sharedDate, QStringLiteral("lastSyncDate-Dropbox"));
    // While the across-all date is missing, the shared folder's 1600000000 is answered; once
    // 1700000000 is stored under the other key, that one is.
    EXPECT_EQ(engine->lastSyncDate(), sharedDate);
    const QDateTime acrossAll = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    defaults->setDate(acrossAll, QStringLiteral("lastSyncDateAcrossAll"));
    EXPECT_EQ(engine->lastSyncDate(), acrossAll);
}

TEST_F(SyncSettings, PeersCountThroughTheirDirectory)
{
    EXPECT_FALSE(engine->isLinked());
    EXPECT_FALSE(engine->isSetUpWithAnyFileAccessController());
    const auto peers = std::make_shared<FakePeers>();
    engine->setPeerDirectory(peers);
    // An attached directory without peers is no set-up. One offline peer is enough, although
    // isLinked still answers false until the directory itself reports a link.
    EXPECT_FALSE(engine->isSetUpWithAnyFileAccessController());
    peers->offline = 1;
    EXPECT_TRUE(engine->isSetUpWithAnyFileAccessController());
    EXPECT_FALSE(engine->isLinked());
    peers->linked = true;
    EXPECT_TRUE(engine->isLinkedWithLibraryPeer());
    EXPECT_TRUE(engine->isLinked());
    EXPECT_FALSE(engine->isLinkedWithDropbox());
}

} // namespace
