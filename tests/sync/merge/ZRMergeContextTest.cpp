// The merge context: validation of a pair of files, a merge with its
// notifications and finalising, a session that cannot run and the adoption of
// the remote global id.

#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/model/files/ZRAttachedFileLocator.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/storage/library/ZRLibraryManager.h"
#include "ZRFoundation/sync/engine/ZRRemoteLibraryManager.h"
#include "ZRFoundation/sync/merge/ZRMergeContext.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "tests/sync/merge/MergeTestSupport.h"

#include "mergeloom/sqlite3pp/database.h"

#include <QFileInfo>
#include <QSet>

#include <mutex>
#include <tuple>

using namespace zr::test::merge;

namespace {

// A copy of the store's database (complete, whatever its write-ahead log holds).
QString contextTestCopy(ZRPersistentStoreCoordinator& store, const QString& name)
{
    const QString path = zr::test::homePath(name);
    // VACUUM INTO fails when its target already exists and is not empty, so a leftover of the same
    // name has to go first.
    QFile::remove(path);
    EXPECT_TRUE(store.executeSQL(QStringLiteral("VACUUM INTO ?"), {path}));
    return path;
}

// Changes a database file through a connection of its own, bypassing the store. The connection
// closes when the function returns, so the edit is in place before the file is validated; a
// failing statement throws and so fails the test.
void contextTestRun(const QString& path, const QString& sql)
{
    sqlite3pp::database db(path.toStdString());
    db.execute_or_throw(sql.toStdString());
}

// Works on the shared merge context with A as its library. The two stores keep different global
// ids here, so tests that need one library call shareGlobalID themselves. TearDown detaches A
// because the context is shared and would otherwise keep the store beyond its test.
class ZRMergeContextTest : public testing::Test {
protected:
    void SetUp() override
    {
        context = ZRMergeContext::defaultMergeContext();
        context->setPersistentLibraryStoreCoordinator(libraries.a);
    }
    void TearDown() override { context->setPersistentLibraryStoreCoordinator(nullptr); }

    MergeLibraries libraries;
    std::shared_ptr<ZRMergeContext> context;
};

TEST_F(ZRMergeContextTest, ValidationAnswersTheFirstFailureInItsOrder)
{
    const QString local = contextTestCopy(*libraries.a, QStringLiteral("local.db"));
    const QString other = contextTestCopy(*libraries.b, QStringLiteral("other.db"));
    const QString empty = zr::test::homePath(QStringLiteral("empty.db"));
    // Creates a file of zero bytes: it exists, but there is no database in it.
    QFile(empty).open(QIODevice::WriteOnly);
    const QString localWithoutID = contextTestCopy(*libraries.a, QStringLiteral("local-noid.db"));
    contextTestRun(localWithoutID, QStringLiteral("DELETE FROM Metadata WHERE key = 'library_global_id'"));
    const QString sameLibrary = contextTestCopy(*libraries.a, QStringLiteral("same.db"));
    // The extra table makes this copy differ from the local file while its global id stays the
    // same, which is the pair expected to be valid.
    contextTestRun(sameLibrary, QStringLiteral("CREATE TABLE changedCopy (x)"));
    const QString remoteWithoutID = contextTestCopy(*libraries.a, QStringLiteral("remote-noid.db"));
    contextTestRun(remoteWithoutID, QStringLiteral("DELETE FROM Metadata WHERE key = 'library_global_id'"));

    // One pair of files with the error code validation should give.
    struct Case {
        QString local;
        QString remote;
        qint64 code; // 0: valid
    };
    // The order shows in pairs with more than one defect. In the first row the local file is
    // missing and the remote one is empty, and 9 for the local file wins over 8 for the remote. A
    // missing and an empty remote both give 8, a file paired with itself 10, a missing id 1 on the
    // local and 2 on the remote side, and differing ids 13.
    const QList<Case> cases{
        {zr::test::homePath(QStringLiteral("none.db")), empty, 9},
        {local, empty, 8},
        {local, zr::test::homePath(QStringLiteral("none.db")), 8},
        {local, local, 10},
        {localWithoutID, sameLibrary, 1},
        {local, remoteWithoutID, 2},
        {local, other, 13},
        {local, sameLibrary, 0},
    };
    for (const Case& c : cases) {
        // A fresh error for every pair, so a code cannot carry over from the row before.
        ZRError error;
        const bool valid = ZRMergeContext::validateLocalDatabase(c.local, c.remote, nullptr, nullptr, libraries.a, &error);
        EXPECT_EQ(valid, c.code == 0) << c.local.toStdString() << " " << c.remote.toStdString();
        EXPECT_EQ(error.code(), c.code) << c.local.toStdString() << " " << c.remote.toStdString();
    }
    ZRError mismatch;
    ZRMergeContext::validateLocalDatabase(local, other, nullptr, nullptr, libraries.a, &mismatch);
    // The local id comes first in the message and the remote one second.
    EXPECT_EQ(mismatch.localizedDescription(),
        QStringLiteral("Local and remote global ID mismatch (%1 != %2)")
            .arg(MergeLibraries::globalIDOf(local), MergeLibraries::globalIDOf(other)));

    // The machine's last known global id identifies a local file that has none, and is written into it.
    ZRUserDefaults::standardUserDefaults()->setObject(MergeLibraries::globalIDOf(local), ZRLibraryGlobalIDKey);
    ZRError error;
    // The same pair gave code 1 in the table above; the stored id is the one thing that has
    // changed.
    EXPECT_TRUE(ZRMergeContext::validateLocalDatabase(localWithoutID, sameLibrary, nullptr, nullptr, libraries.a, &error))
        << error.debugDescription().toStdString();
    // Validation has written to the file it was checking, so this copy can no longer serve as a
    // local file without an id.
    EXPECT_EQ(MergeLibraries::globalIDOf(localWithoutID), MergeLibraries::globalIDOf(local));
    // User defaults outlive this test, and an id left there would let a later file without one
    // pass.
    ZRUserDefaults::standardUserDefaults()->setObject(QVariant(), ZRLibraryGlobalIDKey);
}

TEST_F(ZRMergeContextTest, AMergedPatchReachesTheLibraryWithItsNotificationsInOrder)
{
    libraries.shareGlobalID();
    libraries.addPublicationOnB(QStringLiteral("Merged from B"));
    const QString patch = libraries.exportPatchOfB();

    const QString completed = ZRRemoteLibraryManagerMergeCompleted;
    const QString progress = ZRRemoteLibraryManagerSyncProgressUpdated;
    // Created after the export and before the merge, so it covers the merge from its first
    // notification. The cancel and failure names are watched too, so that the exact comparison
    // below would show them if they were posted.
    MergeNotificationLog log({ZRDidInitMergeNotification, ZRWillStartMergeNotification, ZRMergeStatusUpdatedNotification,
        ZRMergeProgressUpdatedNotification, ZRMergeDidCancelNotification, ZRMergeChangeReplayStartedNotification,
        progress, ZRMergeShouldCleanUpNotification, ZRMergeDoneNotification, ZRMergeFailedNotification, completed});
    ZRError error;
    ASSERT_TRUE(context->mergeLocalDatabaseAtPath(libraries.a->databasePath(), patch, QStringLiteral("sender"), &error))
        << error.debugDescription().toStdString();
    EXPECT_TRUE(error.isNull()) << error.debugDescription().toStdString();
    EXPECT_FALSE(context->isMerging());
    EXPECT_TRUE(context->hasCleanedChangeLog());
    EXPECT_TRUE(MergeLibraries::titles(*libraries.a).contains(QStringLiteral("Merged from B")));
    EXPECT_TRUE(ZRMergeContext::performIntegrityCheckOnDatabaseAtPath(libraries.a->databasePath()));

    // Completion of the merge comes through the main queue, after the merge's own notifications.
    ASSERT_TRUE(zr::test::runMainLoopUntil([&] { return log.names().contains(completed); }));
    QStringList names = log.names();
    // How many status and progress posts a merge makes is not part of this check, so they are
    // dropped. The log collapsed its runs before that, which is why the two posts of the sync
    // progress, 0.80 and 0.85, appear as one entry in the expected list.
    names.removeAll(ZRMergeStatusUpdatedNotification);
    names.removeAll(ZRMergeProgressUpdatedNotification);
    EXPECT_EQ(names,
        (QStringList{ZRDidInitMergeNotification, ZRWillStartMergeNotification, ZRMergeChangeReplayStartedNotification,
            progress, ZRMergeShouldCleanUpNotification, ZRMergeDoneNotification, completed}));
    QList<double> fractions;
    QString database;
    for (const ZRNotification& notification : log.notifications()) {
        // The third argument of the merge call comes back as the notification's object, which is
        // how a listener can tell whose merge is progressing.
        if (notification.name() == progress && notification.object() == QVariant(QStringLiteral("sender"))) {
            fractions.append(notification.userInfo()
                                 .value(ZRRemoteLibraryManagerSyncNotificationKeyStatusObject)
                                 .value<ZRRemoteLibraryManagerStatus>()
                                 .progress());
        }
        if (notification.name() == ZRMergeDoneNotification)
            database = notification.userInfo().value(QStringLiteral("Database")).toString();
    }
    EXPECT_EQ(fractions, (QList<double>{0.80, 0.85}));
    // The done notification names the merged file by its bare name, without the folder.
    EXPECT_EQ(database, QFileInfo(patch).fileName());
}

TEST_F(ZRMergeContextTest, ASessionThatCannotOpenItsConnectionFailsWith16AndIsCleared)
{
    libraries.shareGlobalID();
    libraries.addPublicationOnB(QStringLiteral("Second try"));
    const QString patch = libraries.exportPatchOfB();
    // A copy outside A's folder, so that the local file can still be read once that folder is
    // renamed and the failure comes from the session's own connection, not from validation.
    const QString local = contextTestCopy(*libraries.a, QStringLiteral("local.db"));
    // The library's folder moves away while it is open: the session's own connection finds no file.
    const QString folder = QFileInfo(libraries.a->databasePath()).path();
    ASSERT_TRUE(QDir().rename(folder, folder + QStringLiteral(".moved")));
    ZRError error;
    EXPECT_FALSE(context->mergeLocalDatabaseAtPath(local, patch, QVariant(), &error));
    // Moved back before anything else is checked, because the second merge and the closing of the
    // store both need the library at its old path.
    ASSERT_TRUE(QDir().rename(folder + QStringLiteral(".moved"), folder));
    EXPECT_EQ(error.domain(), ZRMergeContextErrorDomain);
    EXPECT_EQ(error.code(), 16);
    // The error is handed to the caller and also stays readable on the context.
    EXPECT_EQ(context->lastError().code(), 16);
    EXPECT_FALSE(context->isMerging());
    // A merge that fails must give the store its connection back, or the library would remain
    // blocked after the error.
    EXPECT_FALSE(libraries.a->isSuspended());

    // The next merge runs.
    ZRError again;
    // Uses the same patch as the failed attempt, which shows that the failure neither used it up
    // nor left a session in the way.
    EXPECT_TRUE(context->mergeLocalDatabaseAtPath(libraries.a->databasePath(), patch, QVariant(), &again))
        << again.debugDescription().toStdString();
    EXPECT_TRUE(MergeLibraries::titles(*libraries.a).contains(QStringLiteral("Second try")));
}

TEST_F(ZRMergeContextTest, WhileSettingUpSyncAMismatchAdoptsTheRemoteGlobalID)
{
    // The libraries keep their own global ids.
    libraries.addPublicationOnB(QStringLiteral("Other library"));
    const QString patch = libraries.exportPatchOfB();
    const QString localID = MergeLibraries::globalIDOf(libraries.a->databasePath());
    const QString remoteID = MergeLibraries::globalIDOf(patch);
    ASSERT_NE(localID, remoteID);
    // Both passes merge the same patch despite the differing ids; the setting decides which id A
    // carries afterwards. The pass without it has to come first: once A has adopted the remote id
    // there is no mismatch left to test.
    for (const bool settingUp : {false, true}) {
        ZRUserDefaults::standardUserDefaults()->setObject(settingUp, ZRSettingUpSyncDefaultsKey);
        ZRError error;
        EXPECT_TRUE(context->mergeLocalDatabaseAtPath(libraries.a->databasePath(), patch, QVariant(), &error))
            << error.debugDescription().toStdString();
        EXPECT_EQ(MergeLibraries::globalIDOf(libraries.a->databasePath()), settingUp ? remoteID : localID);
        // The title is there after the first pass already, so the rows arrive whether or not the
        // id is adopted.
        EXPECT_TRUE(MergeLibraries::titles(*libraries.a).contains(QStringLiteral("Other library")));
    }
    // The adopted id is remembered in the user defaults as well as in the library file.
    EXPECT_EQ(ZRUserDefaults::standardUserDefaults()->stringForKey(ZRLibraryGlobalIDKey), remoteID);
    // Left set, this would make later merges in the same process adopt foreign ids too.
    ZRUserDefaults::standardUserDefaults()->setObject(QVariant(), ZRSettingUpSyncDefaultsKey);
}

// The full-text index and the look-up service are paused around the replay of
// the merged rows, and only what this merge paused is resumed: a service that
// someone else had paused stays paused.
TEST_F(ZRMergeContextTest, TheReplayPausesTheServicesAndResumesOnlyThoseItPaused)
{
    libraries.shareGlobalID();
    libraries.addPublicationOnB(QStringLiteral("Replayed while paused"));
    const QString patch = libraries.exportPatchOfB();

    // Guards the event list, as the service callbacks and the notification handlers need not run
    // on the same thread.
    std::mutex mutex;
    QStringList events;
    const auto note = [&](const QString& event) {
        const std::lock_guard lock(mutex);
        events.append(event);
    };
    using Service = ZRLibraryManager::Service;
    // The index was running (its pause answers YES); the look-ups were paused already (NO).
    ZRLibraryManager::registerService(Service::FullText,
        {[&] { note(QStringLiteral("pause index")); return true; }, [&] { note(QStringLiteral("resume index")); }});
    // Answering false says that there was nothing to pause, so "resume look-ups" must not turn up
    // in the events although a resume callback is registered.
    ZRLibraryManager::registerService(Service::CrossRefLookups,
        {[&] { note(QStringLiteral("pause look-ups")); return false; }, [&] { note(QStringLiteral("resume look-ups")); }});
    ZRNotificationCenter::defaultCenter().addObserver(this, ZRMergeChangeReplayStartedNotification, QVariant(),
        [&](const ZRNotification&) { note(QStringLiteral("replay starts")); });
    ZRNotificationCenter::defaultCenter().addObserver(this, ZRMergeShouldCleanUpNotification, QVariant(),
        [&](const ZRNotification&) { note(QStringLiteral("clean up")); });
    // The finalising step's progress brackets the replay: 0.80 before it, 0.85 after.
    ZRNotificationCenter::defaultCenter().addObserver(this, ZRRemoteLibraryManagerSyncProgressUpdated, QVariant(),
        [&](const ZRNotification& notification) {
            const double fraction = notification.userInfo()
                                        .value(ZRRemoteLibraryManagerSyncNotificationKeyStatusObject)
                                        .value<ZRRemoteLibraryManagerStatus>()
                                        .progress();
            if (fraction == 0.80)
                note(QStringLiteral("replay"));
            if (fraction == 0.85)
                note(QStringLiteral("replayed"));
        });

    // The replay announces the merged objects with its intent (2).
    ZRNotificationCenter::defaultCenter().addObserver(this, QString(), QVariant(), [&](const ZRNotification& notification) {
        // The empty name above subscribes to every notification, so the intent is the filter. A
        // notification without the key yields an invalid value, which is unequal to 2 and is
        // skipped.
        if (notification.userInfo().value(ZRManagedObjectNotificationIntentKey) != QVariant(2))
            return;
        // Locks here instead of calling note, because looking at the last event and appending must
        // happen as one step. Three merged objects announced in a row leave a single entry.
        const std::lock_guard lock(mutex);
        if (events.isEmpty() || events.last() != QStringLiteral("objects replayed"))
            events.append(QStringLiteral("objects replayed"));
    });

    ZRError error;
    const bool merged = context->mergeLocalDatabaseAtPath(libraries.a->databasePath(), patch, QVariant(), &error);
    // The handlers and service callbacks refer to locals of this test, so they are taken down
    // before the first ASSERT, which could leave the function early.
    ZRNotificationCenter::defaultCenter().removeObserver(this);
    ZRLibraryManager::unregisterService(Service::FullText);
    ZRLibraryManager::unregisterService(Service::CrossRefLookups);
    ASSERT_TRUE(merged) << error.debugDescription().toStdString();
    EXPECT_TRUE(MergeLibraries::titles(*libraries.a).contains(QStringLiteral("Replayed while paused")));
    // Both services are paused after the 0.80 step and before the first object is announced. The
    // index resumes before 0.85 is reported, and the look-ups have no matching resume.
    EXPECT_EQ(events,
        (QStringList{QStringLiteral("replay starts"), QStringLiteral("replay"), QStringLiteral("pause index"), QStringLiteral("pause look-ups"),
            QStringLiteral("objects replayed"), QStringLiteral("resume index"), QStringLiteral("replayed"),
            QStringLiteral("clean up")}));
}

// Looks for no file, and notes every file record it was asked about.
class RecordingLocator : public ZRAttachedFileLocator {
public:
    // Notes the record and answers an empty path, which means not found, so that the test sees
    // which records were asked about without needing real files on disk.
    QString pathForPDF(const ZRPDF& file) const override
    {
        const std::lock_guard lock(mutex);
        asked.insert(file.uuid());
        return {};
    }
    // Mutable because the overridden method is const yet has to lock and record.
    mutable std::mutex mutex;
    mutable QSet<QString> asked;
};

// After the replay every file record of the library's publications is looked
// for (so that one whose stored path is missing finds its file), primary and
// supplemental, those the merge brought in included; a record of no
// publication in the library is not.
TEST_F(ZRMergeContextTest, AfterTheReplayEveryFileOfTheLibrarysPublicationsIsLookedFor)
{
    libraries.shareGlobalID();
    const QString merged = libraries.addPublicationOnB(QStringLiteral("Merged with a file"));
    // Done on B before the export, so the type travels in the patch together with the title and
    // the file row.
    ASSERT_TRUE(libraries.b->executeSQL(QStringLiteral("UPDATE Publication SET type = 400, subtype = 400 WHERE uuid = ?"), {merged}));
    ASSERT_TRUE(libraries.b->executeSQL(
        QStringLiteral("INSERT INTO PDF (uuid, object_id, is_primary, path) VALUES ('F-MERGED', ?, 1, 'Files/m.pdf')"), {merged}));
    const QString patch = libraries.exportPatchOfB();
    // P-FILES will own two file records; P-NONE stays without one and so must add nothing to the
    // set of records asked for.
    for (const char* publication : {"P-FILES", "P-NONE"})
        ASSERT_TRUE(libraries.a->executeSQL(
            QStringLiteral("INSERT INTO Publication (uuid, title, type, subtype) VALUES (?, ?, 400, 400)"),
            {QString::fromLatin1(publication), QString::fromLatin1(publication)}));
    // F-PRIMARY and F-SUPPLEMENT differ just in the primary flag. F-ORPHAN points to P-GONE, for
    // which no publication row is inserted, so it stands for a record without an owner.
    for (const auto& [file, owner, primary] : {std::tuple{"F-PRIMARY", "P-FILES", 1}, std::tuple{"F-SUPPLEMENT", "P-FILES", 0},
             std::tuple{"F-ORPHAN", "P-GONE", 1}})
        ASSERT_TRUE(libraries.a->executeSQL(
            QStringLiteral("INSERT INTO PDF (uuid, object_id, is_primary, path) VALUES (?, ?, ?, ?)"),
            {QString::fromLatin1(file), QString::fromLatin1(owner), primary, QStringLiteral("Files/%1.pdf").arg(QLatin1String(file))}));

    const auto locator = std::make_shared<RecordingLocator>();
    ZRAttachedFileLocator::setSharedLocator(locator);
    ZRError error;
    const bool done = context->mergeLocalDatabaseAtPath(libraries.a->databasePath(), patch, QVariant(), &error);
    // Reset before the ASSERT, so that a failed merge does not leave the recorder installed for
    // later tests. The local pointer keeps the recorder alive for the checks below.
    ZRAttachedFileLocator::setSharedLocator(nullptr);
    ASSERT_TRUE(done) << error.debugDescription().toStdString();
    // Confirms first that the merged file row arrived with its link to the publication intact;
    // otherwise its absence from the set below could have two causes.
    EXPECT_EQ(zr::test::storage::rowsOf(*libraries.a, QStringLiteral("SELECT object_id FROM PDF WHERE uuid = 'F-MERGED'"),
                  {QStringLiteral("object_id")}),
        QStringList{merged});
    const std::lock_guard lock(locator->mutex);
    // An exact set: the merged record is in it and the orphan is not. A record asked about twice
    // would still count once.
    EXPECT_EQ(locator->asked, (QSet<QString>{QStringLiteral("F-PRIMARY"), QStringLiteral("F-SUPPLEMENT"), QStringLiteral("F-MERGED")}));
}

// A merge folder that cannot be made is a critical alert that stops the
// program: through the host's handler when one is installed, else an abort.
TEST_F(ZRMergeContextTest, AMergeFolderThatCannotBeMadeStopsThroughTheHostsHandler)
{
    const QString folder = ZRMergeContext::mergeFolderPath();
    // The folder has to be gone first, since a plain file cannot be created under a name that a
    // directory holds.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    // The shared context made its folder in the home of the first test that used it.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(folder).path()));
    // With a file at this path the directory cannot be created, whatever rights the test runs
    // with.
    QFile blocker(folder); // a plain file where the folder belongs
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    QStringList alert;
    // This handler returns instead of ending the program, so make carries on and still gives back
    // a context, as checked below.
    ZRMergeContext::setStopHandler([&](const QString& title, const QString& message, const QString& button) {
        alert = {title, message, button};
    });
    const auto made = ZRMergeContext::make();
    // Removing the handler brings back the abort, which the death test further down depends on.
    ZRMergeContext::setStopHandler(nullptr);
    EXPECT_TRUE(made);
    EXPECT_EQ(alert, (QStringList{QStringLiteral("Error creating folder"), folder, QStringLiteral("OK")}));

    // In this style gtest runs the test again in a fresh child process up to the death statement,
    // instead of merely forking a process that may already have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The empty pattern accepts any error output; what counts is that the process ends. The
    // blocking file is still in place at this point.
    EXPECT_DEATH(ZRMergeContext::make(), "");

    // With the folder makeable, nothing stops.
    ASSERT_TRUE(QFile::remove(folder));
    ZRMergeContext::setStopHandler([&](const QString&, const QString&, const QString&) { alert = {QStringLiteral("again")}; });
    // The list still holds the first alert, so without clearing it the check for silence below
    // would fail.
    alert.clear();
    EXPECT_TRUE(ZRMergeContext::make());
    ZRMergeContext::setStopHandler(nullptr);
    EXPECT_TRUE(alert.isEmpty());
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

} // namespace

namespace {

// After a merge the store takes its connection back; should its functions be
// gone (the connection closed meanwhile) it reopens the file. A file that no
// longer opens as a library is a critical alert through the host's handler,
// and the store stays stopped: nothing may write into that file.
TEST_F(ZRMergeContextTest, AStoreThatCannotReopenAfterTheMergeStopsThroughTheHostsHandler)
{
    // Whether the library file is overwritten while the store is suspended decides if the
    // reopening can succeed.
    struct Case {
        const char* name;
        bool fileReplaced;
    };
    // The intact case has to run first: the other one destroys A's file and leaves the store
    // stopped for the rest of the test.
    for (const Case& test : {Case{"the file intact", false}, Case{"the file no longer a library", true}}) {
        SCOPED_TRACE(test.name);
        const QString path = libraries.a->databasePath();
        ZRError error;
        ASSERT_TRUE(context->suspendDatabaseConnection(&error)) << error.debugDescription().toStdString();
        ASSERT_TRUE(libraries.a->isSuspended());
        // Closing the store while it is suspended produces the state in question: the connection
        // to be handed back is gone, so resuming has to open the file anew.
        libraries.a->closeDatabase();
        if (test.fileReplaced) {
            // SQLite keeps recent pages in these side files; left behind, they could be played
            // back into the overwritten file when it is opened.
            for (const QString& beside : {QStringLiteral("-wal"), QStringLiteral("-shm")})
                QFile::remove(path + beside);
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // 8192 bytes of x lack the header that a SQLite file begins with, so the file has
            // content but cannot be read as a database.
            file.write(QByteArray(8192, 'x'));
            file.close();
        }

        QStringList alert;
        ZRMergeContext::setStopHandler([&](const QString& title, const QString& message, const QString& button) {
            alert = {title, message, button};
        });
        // Returns no result, so success or failure shows in the alert and in the store's state.
        context->resumeDatabaseConnection();
        ZRMergeContext::setStopHandler(nullptr);

        if (!test.fileReplaced) {
            EXPECT_TRUE(alert.isEmpty()) << alert.join(QLatin1Char('|')).toStdString();
            EXPECT_FALSE(libraries.a->isSuspended());
            EXPECT_TRUE(libraries.a->isDatabaseOpen());
            // A real write shows that the reopened connection is usable, not merely reported as
            // open.
            EXPECT_TRUE(libraries.a->executeSQL(QStringLiteral("INSERT INTO Publication (uuid, title) VALUES ('P-AFTER', 'After')")));
            continue;
        }
        // An ASSERT, because the indexed reads that follow need the three parts to be there.
        ASSERT_EQ(alert.size(), 3);
        EXPECT_EQ(alert.at(0), QStringLiteral("Error opening database"));
        // The message has two lines: why the file did not open, then advice for the user. The
        // reason's wording is not fixed here, merely that there is one.
        const QStringList lines = alert.at(1).split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), 2) << alert.at(1).toStdString();
        EXPECT_FALSE(lines.first().isEmpty()) << "the reason the file did not open";
        EXPECT_TRUE(lines.last().startsWith(QStringLiteral("If this message persists"))) << lines.last().toStdString();
        EXPECT_EQ(alert.at(2), QStringLiteral("OK"));
        // Still suspended and closed after the handler has returned, so the store does not go on
        // with the damaged file.
        EXPECT_TRUE(libraries.a->isSuspended());
        EXPECT_FALSE(libraries.a->isDatabaseOpen());
    }
}

} // namespace
