/*
 * Drives the desktop sync engine against an open library and checks its backups, its checkpoints,
 * its refusal to sync during a migration, its watch on the shared patches folder and its
 * reassessment of the sync setting. The fixture builds the engine on a manual clock and then gives
 * it the library, so a test decides how much time has passed. Backup answers come through a
 * handler and are waited for with a semaphore, while timers and folder events need the main loop
 * to be run. Teardown stops the engine and drains the main loop before it takes the library away.
 */
#include "ZRFoundation/sync/engine/ZRRemoteLibraryManagerMac.h"
#include "ZRFoundation/foundation/ZRZIPArchive.h"
#include "ZRFoundation/storage/library/ZRLibraryCheckpoints.h"
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteDatabase.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "platform/dispatch/ZRDispatchSemaphore.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/operations/ZRManualClock.h"
#include "tests/plugins/PluginTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/sync/engine/EngineTestSupport.h"

#include <QDir>
#include <QProcess>

namespace {

using namespace zr::test::engine;
using namespace std::chrono_literals;

// Answers two of the engine's questions about its surroundings from flags, so a test can change
// the answer in the middle of a run. The flags are atomic, so the engine may read them from
// another thread than the one that sets them.
class DesktopEngineUnderTest final : public ZRRemoteLibraryManagerMac {
public:
    using ZRRemoteLibraryManagerMac::ZRRemoteLibraryManagerMac;
    static std::shared_ptr<DesktopEngineUnderTest> makeForTest(std::shared_ptr<ZRClock> clock)
    {
        auto engine = create<DesktopEngineUnderTest>(std::move(clock));
        engine->setUpEngine();
        return engine;
    }
    std::atomic<bool> migrating{false};
    std::atomic<bool> testContainer{false};

protected:
    bool migrationIsHappening() const override { return migrating; }
    bool runsInTestContainer() const override { return testContainer; }
};

// What a backup answered, waited for (bounded).
struct BackupAnswer {
    bool called = false;
    QString checkpoint;
    ZRError error;
};

class DesktopEngine : public zr::test::plugins::LibraryFixture {
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        clock = std::make_shared<ZRManualClock>();
        engine = DesktopEngineUnderTest::makeForTest(clock);
        ASSERT_TRUE(engine);
        engine->setLibraryStoreCoordinator(library());
    }
    // The order matters: cleanup and the timer's invalidation come first, then 20 ms of main loop
    // let work already queued run while the library is still attached. The base fixture tears down
    // last, when the engine no longer holds the library.
    void TearDown() override
    {
        engine->cleanup();
        engine->invalidateSyncTimer();
        zr::test::runMainLoopFor(20ms);
        engine->setLibraryStoreCoordinator(nullptr);
        LibraryFixture::TearDown();
    }
    // Turns the handler's answer into a return value by blocking for up to 20 s. Answer and mutex
    // are shared with the handler, so one that comes after the wait has given up still writes to
    // live memory. A timeout shows as called == false, which is why the tests check that flag
    // first. The copy is made under the lock, before the guard is released.
    BackupAnswer backUp()
    {
        auto answer = std::make_shared<BackupAnswer>();
        auto mutex = std::make_shared<std::mutex>();
        ZRDispatchSemaphore done(0);
        engine->backupDatabaseIfNeededWithCompletionHandler(
            [answer, mutex, done](const QString& checkpoint, const ZRError& error) {
                {
                    const std::lock_guard lock(*mutex);
                    answer->called = true;
                    answer->checkpoint = checkpoint;
                    answer->error = error;
                }
                done.signal();
            });
        done.wait(20s);
        const std::lock_guard lock(*mutex);
        return *answer;
    }
    // Hidden files count too, so a leftover dot file would show up in the expectations. The sort
    // puts capitals before small letters, so a name starting with Database comes before notes.txt.
    static QStringList filesIn(const QString& folder)
    {
        QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        names.sort();
        return names;
    }
    void addPublication(const QString& title)
    {
        ASSERT_TRUE(library()->executeSQL(
            QStringLiteral("INSERT INTO Publication (uuid, title) VALUES (?, ?)"), {newRevisionID(), title}));
    }

    std::shared_ptr<ZRManualClock> clock;
    std::shared_ptr<DesktopEngineUnderTest> engine;
};

TEST_F(DesktopEngine, WithSharedFolderSyncOnTheBackupAnswersNothingNeeded)
{
    engine->setSharedLibrarySyncEnabled(true);
    addPublication(QStringLiteral("changed"));
    const BackupAnswer answer = backUp();
    EXPECT_TRUE(answer.called);
    // The handler is called even when there is nothing to do, and an empty path with a null error
    // is that answer, not a failure.
    EXPECT_TRUE(answer.checkpoint.isEmpty());
    EXPECT_TRUE(answer.error.isNull());
    EXPECT_TRUE(filesIn(ZRLibraryCheckpoints::checkpointsDirectory()).isEmpty());
}

TEST_F(DesktopEngine, ABackupAfterInterestingChangesLeavesOneCompressedCheckpoint)
{
    engine->setSharedLibrarySyncEnabled(false);
    addPublication(QStringLiteral("worth a backup"));
    // The backup comes a while after the change.
    clock->advance(60s);
    const BackupAnswer answer = backUp();
    ASSERT_TRUE(answer.called);
    ASSERT_TRUE(answer.error.isNull()) << answer.error.debugDescription().toStdString();
    const QString compressed = ZRLibraryCheckpoints::compressedCheckpointsDirectory();
    ASSERT_EQ(filesIn(compressed).size(), 1);
    EXPECT_EQ(answer.checkpoint, QDir(compressed).filePath(filesIn(compressed).first()));
    EXPECT_TRUE(filesIn(ZRLibraryCheckpoints::checkpointsDirectory()).isEmpty());
    // The archive holds one entry, named like the archive file itself.
    EXPECT_EQ(zipEntryNames(readBytes(answer.checkpoint)), QStringList{QFileInfo(answer.checkpoint).fileName()});
    EXPECT_TRUE(ZRSQLiteDatabase::checkIntegrityOfCompressedDatabaseAtPath(answer.checkpoint, false));
    EXPECT_EQ(engine->lastBackupDate().toMSecsSinceEpoch() / 1000, clock->now().toMSecsSinceEpoch() / 1000);

    // Nothing interesting since: nothing written.
    const BackupAnswer again = backUp();
    EXPECT_TRUE(again.called);
    EXPECT_TRUE(again.checkpoint.isEmpty());
    EXPECT_TRUE(again.error.isNull());
    EXPECT_EQ(filesIn(compressed).size(), 1);
}

TEST_F(DesktopEngine, ANewLocalCheckpointReplacesOlderOnesAndNeverADamagedOne)
{
    const QString folder = ZRLibraryCheckpoints::checkpointsDirectory();
    // Two files tell replacement from wiping the folder: an older checkpoint, which has to go, and
    // a file without a checkpoint's name, which has to stay.
    writeBytes(QDir(folder).filePath(QStringLiteral("Database.tomelydb-5")), "older");
    writeBytes(QDir(folder).filePath(QStringLiteral("notes.txt")), "unrelated");
    const QString source = zr::test::homePath(QStringLiteral("copy.tomelydb"));
    ASSERT_TRUE(library()->db()->backUpToFileAtPath(source, nullptr));

    ZRError error;
    const QString made = engine->createCheckpointFromFileAtPath(source, &error);
    ASSERT_FALSE(made.isEmpty()) << error.debugDescription().toStdString();
    EXPECT_EQ(filesIn(folder), (QStringList{QFileInfo(made).fileName(), QStringLiteral("notes.txt")}));
    EXPECT_EQ(readBytes(made), readBytes(source));

    // A copy that is not a sound database never gets a checkpoint's name.
    clock->advance(5ms);
    const QString damaged = zr::test::homePath(QStringLiteral("damaged.tomelydb"));
    QByteArray bytes = readBytes(source);
    // Half the bytes still begin with SQLite's header, so a look at the start of the file would
    // not find the damage.
    bytes.truncate(bytes.size() / 2);
    writeBytes(damaged, bytes);
    const QStringList before = filesIn(folder);
    EXPECT_TRUE(engine->createCheckpointFromFileAtPath(damaged, &error).isEmpty());
    // The listing is the same as before the attempt, so a refused copy leaves no partial file
    // behind and does not cost the good checkpoint made above.
    EXPECT_EQ(filesIn(folder), before);
}

TEST_F(DesktopEngine, NoSyncWhileAnOlderLibraryIsMigrated)
{
    const auto controller = ZRSharedLibraryFileAccessController::create(zr::test::homePath(QStringLiteral("R")));
    EXPECT_FALSE(engine->shouldAbortSyncWithFileAccessController(controller.get()));
    engine->migrating = true;
    zr::test::LogCapture log;
    EXPECT_TRUE(engine->shouldAbortSyncWithFileAccessController(controller.get()));
    EXPECT_EQ(log.count(QStringLiteral("Aborting sync as migration is happening")), 1);
}

TEST_F(DesktopEngine, ANewPatchInTheSharedFolderBringsTheNextSyncToTenSeconds)
{
    engine->setSharedLibrarySyncEnabled(true);
    ZRUserDefaults::standardUserDefaults()->setBool(true, ZRSynchronizesAutomaticallyKey);
    engine->setSyncRunner([] {});
    engine->resumeSyncTimerAndSyncImmediately(false);
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return engine->syncTimer() != nullptr; }));
    const QString patches = engine->presentedItemPath();
    ASSERT_FALSE(patches.isEmpty());
    ASSERT_TRUE(QDir().mkpath(patches));
    const QString known = newRevisionID();
    // The id has to be in the store before its file turns up, since the watch compares file names
    // with the applied revisions.
    engine->appliedRevisionStore()->addStoredRevisions({known});
    zr::test::storage::NotificationCounter appeared(ZRRemoteLibraryManagerNewPatchesAppearedNotification);
    const QString source = zr::test::homePath(QStringLiteral("a-patch"));
    writeBytes(source, "zipped patch");
    // A patch already waiting is reported when the watch starts.
    ASSERT_TRUE(QFile::copy(source, QDir(patches).filePath(newRevisionID())));
    engine->checkAndMonitorForChanges();
    EXPECT_EQ(appeared.count(), 1);
    ASSERT_TRUE(zr::test::runMainLoopUntil(
        [&] { return engine->syncTimer() && engine->syncTimer()->timeInterval() == std::chrono::seconds(10); }));
    // Back to 120 s first, so that an interval of 10 s further down can come from nothing but a
    // new patch.
    engine->invalidateSyncTimer();
    engine->resumeSyncTimerAndSyncImmediately(false);
    ASSERT_TRUE(zr::test::runMainLoopUntil(
        [&] { return engine->syncTimer() && engine->syncTimer()->timeInterval() == std::chrono::seconds(120); }));

    // Another name and a known revision do nothing.
    for (const QString& name : {QStringLiteral("notes.txt"), known})
        ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {source, QDir(patches).filePath(name)}), 0);
    // Nothing is expected to happen, so there is no condition to wait for and a fixed time has to
    // do.
    zr::test::runMainLoopFor(1500ms);
    EXPECT_EQ(appeared.count(), 1);
    EXPECT_EQ(engine->syncTimer()->timeInterval(), std::chrono::seconds(120));

    ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {source, QDir(patches).filePath(newRevisionID())}), 0);
    EXPECT_TRUE(zr::test::runMainLoopUntil(
        [&] {
            // One copy of the pointer serves both checks, because the engine may replace its timer
            // between two calls.
            const auto timer = engine->syncTimer();
            return appeared.count() >= 2 && timer && timer->timeInterval() == std::chrono::seconds(10);
        },
        10s));
}

TEST_F(DesktopEngine, ReassessingOverridesTheUsersChoiceOnlyWhenForced)
{
    engine->setSharedLibrarySyncEnabled(true);
    // Unforced, the stored choice stays on; forced, the assessment is written over it, and with no
    // need to sync it turns off.
    engine->reassessSyncPreferencesForced(false);
    EXPECT_TRUE(engine->sharedLibrarySyncEnabled());
    // The shared folder lies in no cloud drive: sync is not required there.
    EXPECT_FALSE(engine->reassessSyncPreferencesForced(true).definitelyRequiresSyncing());
    EXPECT_FALSE(engine->sharedLibrarySyncEnabled());
}

} // namespace
