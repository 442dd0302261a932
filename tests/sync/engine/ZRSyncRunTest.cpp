/*
 * Drives complete sync runs of the engine between library A, a remote and library B, which stands
 * in for a second computer. A test prepares the remote or the defaults, creates a notification
 * collector, and calls run, which syncs on a worker thread while the main thread keeps processing
 * events. The collector has to exist before the run, and what it gathered is judged together with
 * the remote, the last sync date and the engine's state once the run has returned.
 */
#include "ZRFoundation/storage/library/ZRLibraryManager.h"
#include "ZRFoundation/storage/library/ZRLibraryProperties.h"
#include "ZRFoundation/sync/engine/ZRRemoteLibraryManager.h"
#include "ZRFoundation/sync/merge/ZRDatabaseMerging.h"
#include "ZRFoundation/sync/merge/ZRMergeContext.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "tests/sync/engine/EngineTestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

using namespace zr::test::engine;

// The notifications of a run, by name, while it lives.
class RunNotifications {
public:
    // The object's own address serves as the observer and is captured by the handlers, so a
    // collector must stay where it was built.
    RunNotifications()
    {
        for (const QString& name : {ZRRemoteLibraryManagerSyncStarted, ZRRemoteLibraryManagerSyncAborted,
                 ZRRemoteLibraryManagerSyncFinished, ZRRemoteLibraryManagerSyncExternalFilesSynced,
                 ZRRemoteLibraryManagerLoggedOut, ZRRemoteLibraryManagerMergingRevisions})
            ZRNotificationCenter::defaultCenter().addObserver(this, name, QVariant(), [this](const ZRNotification& n) {
                // The run works on another thread than the test, so the lists are filled under the
                // lock.
                std::lock_guard lock(mutex);
                names.append(n.name());
                if (n.name() == ZRRemoteLibraryManagerSyncAborted)
                    abortedWithInfo.append(!n.userInfo().isEmpty());
            });
    }
    // Runs before the members are destroyed, so no handler is left registered for lists that are
    // gone.
    ~RunNotifications() { ZRNotificationCenter::defaultCenter().removeObserver(this); }
    QStringList taken()
    {
        std::lock_guard lock(mutex);
        return names;
    }
    std::mutex mutex;
    QStringList names;
    // One entry for each abort, true if it carried user info. Tests read it without the lock, so
    // only after the run has ended.
    QList<bool> abortedWithInfo;
};

// Overrides nothing but the identifier, so it has no remote library path of its own to sync with.
class UnlinkedRemote final : public ZRSymmetricFileAccessController {
public:
    QString identifier() const override { return QStringLiteral("Unlinked"); }
};

class SyncRunTest : public EngineFixture {
protected:
    void SetUp() override
    {
        // The base goes first because the databases and the engine used below come from it.
        EngineFixture::SetUp();
        defaults = ZRUserDefaults::standardUserDefaults();
        defaults->setBool(false, ZRWifiOnlySyncingKey);
        // B is another computer's copy of the same library.
        const QString globalID = ZRLibraryProperties::_libraryDatabasePropertiesAtPath(
            a->databasePath(), QString(), QString(), false)
                                     .value_or(QVariantMap())
                                     .value(ZRLibraryGlobalIDKey)
                                     .toString();
        // Missing properties fall back to an empty map and so to an empty ID. A failure here also
        // keeps the test body from running, while TearDown still does.
        ASSERT_FALSE(globalID.isEmpty());
        ASSERT_TRUE(ZRLibraryProperties::_libraryDatabasePropertiesAtPath(b->databasePath(), globalID, QString(), true));
        ZRMergeContext::defaultMergeContext()->setPersistentLibraryStoreCoordinator(a);
        ZRLibraryManager::defaultManager()->setPersistentLibraryStoreCoordinator(a);
        ZRDatabaseMerging::sharedInstance();
    }
    void TearDown() override
    {
        // These shared objects outlive the test and would otherwise still refer to its database.
        ZRMergeContext::defaultMergeContext()->setPersistentLibraryStoreCoordinator(nullptr);
        ZRLibraryManager::defaultManager()->setPersistentLibraryStoreCoordinator(nullptr);
        defaults->setBool(false, ZRWifiOnlySyncingKey);
        EngineFixture::TearDown();
    }
    // The run off the main thread, as callers make it, with the main loop
    // turning for the merge; a run that never ends fails after a bounded
    // number of rounds.
    ZRError run(const std::shared_ptr<ZRFileAccessController>& controller)
    {
        ZRError error;
        // Atomic because the worker sets it while the main thread polls it. The error needs no
        // such care, as it is read only after the join.
        std::atomic<bool> finished{false};
        std::thread worker([&] {
            engine->syncWithFileAccessController(controller, &error);
            finished = true;
        });
        // 60000 rounds with a sleep of 1 ms each give a run at least a minute.
        for (int round = 0; round < 60000 && !finished; ++round) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(finished.load()) << "the run did not end";
        // The worker writes to the error by reference, so it has to be joined before the error is
        // returned.
        worker.join();
        return error;
    }
    std::shared_ptr<ZRUserDefaults> defaults;
};

TEST_F(SyncRunTest, TheGateRefusesARunWithoutTouchingAnything)
{
    {
        defaults->setBool(true, ZRWifiOnlySyncingKey);
        RunNotifications seen;
        run(remote);
        EXPECT_TRUE(engine->wifiOutageInducedSyncFailure());
        EXPECT_TRUE(seen.taken().isEmpty());
        // Left on, this setting would also refuse the runs in the blocks below.
        defaults->setBool(false, ZRWifiOnlySyncingKey);
    }
    {
        // Busy: refused without a word.
        engine->setSyncCounter(ZRRemoteLibraryManager::SyncStateSyncing);
        RunNotifications seen;
        run(remote);
        EXPECT_TRUE(seen.taken().isEmpty());
        // Back to idle, or the next run would be turned away as busy and post nothing.
        engine->setSyncCounter(ZRRemoteLibraryManager::SyncStateIdle);
    }
    {
        // No remote path: logged out, and the refusal is posted bare.
        auto unlinked = std::make_shared<UnlinkedRemote>();
        // A valid date is set first, so that the invalid one found afterwards must come from the
        // run.
        unlinked->setLastSyncDate(QDateTime::currentDateTime());
        RunNotifications seen;
        run(unlinked);
        // The order counts: the logout is posted before the abort.
        EXPECT_EQ(seen.taken(), (QStringList{ZRRemoteLibraryManagerLoggedOut, ZRRemoteLibraryManagerSyncAborted}));
        EXPECT_EQ(seen.abortedWithInfo, QList<bool>{false});
        EXPECT_FALSE(unlinked->lastSyncDate().isValid());
    }
    // Holds for all three refusals above, since they share this remote or never reach it.
    EXPECT_TRUE(remoteNames(QStringLiteral("Patches")).isEmpty());
}

TEST_F(SyncRunTest, ARunUploadsPatchesAndAnotherLibraryMergesThem)
{
    // A's change reaches the remote as a patch.
    addPublication(*a, QStringLiteral("Written on A"));
    RunNotifications seen;
    const ZRError error = run(remote);
    EXPECT_TRUE(error.isNull()) << error.localizedDescription().toStdString();
    // Copied now because this collector stays registered and goes on gathering during the second
    // run.
    const QStringList names = seen.taken();
    ASSERT_FALSE(names.isEmpty());
    EXPECT_EQ(names.first(), ZRRemoteLibraryManagerSyncStarted);
    EXPECT_TRUE(names.contains(ZRRemoteLibraryManagerSyncFinished));
    // The attached files come after the finish, so their notification closes a successful run.
    EXPECT_EQ(names.last(), ZRRemoteLibraryManagerSyncExternalFilesSynced);
    EXPECT_FALSE(names.contains(ZRRemoteLibraryManagerSyncAborted));
    EXPECT_FALSE(names.contains(ZRRemoteLibraryManagerMergingRevisions));
    EXPECT_EQ(remoteNames(QStringLiteral("Patches")).size(), 1);
    EXPECT_TRUE(remote->lastSyncDate().isValid());
    EXPECT_TRUE(defaults->boolForKey(ZRHasSyncedPatchesAtLeastOnceKey));
    EXPECT_EQ(engine->syncState(), ZRRemoteLibraryManager::SyncStateIdle);

    // The semaphore was given back: a second run goes through, and finds a
    // patch of B's to merge.
    const QString revision = closeRevisionOfB(QStringLiteral("Written on B"));
    putOnRemote(QStringLiteral("Patches/") + revision, patchArchiveOfB(revision));
    // A second collector, so that the merge notification can only belong to the second run.
    RunNotifications again;
    const ZRError second = run(remote);
    EXPECT_TRUE(second.isNull()) << second.domain().toStdString() << " " << second.code() << " " << second.localizedDescription().toStdString();
    EXPECT_TRUE(again.taken().contains(ZRRemoteLibraryManagerMergingRevisions));
    EXPECT_TRUE(again.taken().contains(ZRRemoteLibraryManagerSyncFinished));
    // Asks A's database by its path, so the merged publication must have reached the file.
    EXPECT_EQ(columnOf(a->databasePath(), QStringLiteral("SELECT title FROM Publication WHERE title = 'Written on B'")),
        QStringList{QStringLiteral("Written on B")});
    EXPECT_TRUE(engine->appliedRevisionStore()->storedRevisions().contains(revision));
}

TEST_F(SyncRunTest, AFailedDownloadEndsTheRunWithSyncFailedAndKeepsTheLastSyncDate)
{
    // A patch archive that is no archive.
    putOnRemote(QStringLiteral("Patches/") + newRevisionID(), "not a zip");
    // Three days back, so that a date set by the run could not be mistaken for it.
    const QDateTime before = QDateTime::currentDateTime().addDays(-3);
    remote->setLastSyncDate(before);
    RunNotifications seen;
    const ZRError error = run(remote);
    EXPECT_FALSE(error.isNull());
    EXPECT_TRUE(seen.taken().contains(ZRRemoteLibraryManagerSyncAborted));
    EXPECT_FALSE(seen.taken().contains(ZRRemoteLibraryManagerSyncFinished));
    EXPECT_FALSE(seen.taken().contains(ZRRemoteLibraryManagerSyncExternalFilesSynced));
    // Unlike the bare refusal at the gate, an abort in the middle of a run carries user info.
    EXPECT_EQ(seen.abortedWithInfo, QList<bool>{true});
    EXPECT_EQ(remote->lastSyncDate(), before);
    EXPECT_EQ(engine->syncState(), ZRRemoteLibraryManager::SyncStateIdle);
}

} // namespace
