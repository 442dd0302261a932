/*
 * Sends patches through a remote folder in both directions; a patch is a zip archive with one
 * entry, a database named by its revision. The download tests make revisions in library `b` and
 * let the engine list, unpack, check and order them. The upload tests close revisions in library
 * `a`, then compare two results: the files in `Patches` and the controller's record of what was
 * uploaded. That record keeps a revision from being sent again, so a file without a record and a
 * record without a file are both tested.
 */
#include "ZRFoundation/foundation/ZRZIPArchive.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteDatabase.h"
#include "ZRFoundation/sync/engine/ZRRemoteLibraryManager.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "tests/support/LogCapture.h"
#include "tests/sync/engine/EngineTestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <atomic>
#include <future>
#include <thread>

namespace {

using namespace zr::test::engine;

// Adds nothing to the base; it gives the listing and download tests a suite name of their own.
class PatchExchange : public EngineFixture { };

TEST_F(PatchExchange, ListingsKeepRevisionFilesOnlyAndAMissingFolderIsNoError)
{
    const QString revision = newRevisionID();
    putOnRemote(QStringLiteral("Patches/%1").arg(revision), "12345");
    putOnRemote(QStringLiteral("Patches/notes.txt"), "x");
    // A folder with a well-formed revision name: the name alone does not make a patch, it must be
    // a file.
    ASSERT_TRUE(QDir().mkpath(QDir(remoteFolder).filePath(QStringLiteral("Patches/%1").arg(newRevisionID()))));

    zr::test::LogCapture log;
    ZRError error;
    QHash<QString, qint64> read;
    offMainThread([&] { read = engine->buildRemoteRevisionsDictionaryWithRemoteFileReader(*remote, &error); });
    EXPECT_TRUE(error.isNull()) << error.debugDescription().toStdString();
    // The value is the file's size in bytes, 5 for "12345".
    EXPECT_EQ(read, (QHash<QString, qint64>{{revision, 5}}));
    EXPECT_EQ(log.count(QStringLiteral("Found file notes.txt in patches folder which doesn't follow uuid naming")), 1);
    QHash<QString, qint64> written;
    // The writing side must list the same as the reading side, as one finds patches to fetch and
    // the other patches already there.
    offMainThread([&] { written = engine->buildRemoteRevisionsDictionaryWithRemoteFileWriter(*remote, &error); });
    EXPECT_EQ(written, read);

    // A remote that has no Patches folder yet has no patches.
    const auto empty = ZRSharedLibraryFileAccessController::create(zr::test::homePath(QStringLiteral("Empty")));
    // The folder itself exists when the listing runs, so `Patches` is the one thing missing.
    QDir().mkpath(zr::test::homePath(QStringLiteral("Empty")));
    for (const bool reading : {true, false}) {
        ZRError missing;
        QHash<QString, qint64> none;
        offMainThread([&] {
            none = reading ? engine->buildRemoteRevisionsDictionaryWithRemoteFileReader(*empty, &missing)
                           : engine->buildRemoteRevisionsDictionaryWithRemoteFileWriter(*empty, &missing);
        });
        EXPECT_TRUE(none.isEmpty());
        EXPECT_TRUE(missing.isNull()) << reading << missing.debugDescription().toStdString();
    }
}

TEST_F(PatchExchange, DownloadedPatchesComeInTheOrderOfTheRevisionGraph)
{
    QStringList revisions;
    for (int index = 0; index < 3; ++index) {
        revisions.append(closeRevisionOfB(QStringLiteral("Title %1").arg(index)));
        // Distinct dates: the graph orders by them.
        ASSERT_TRUE(b->executeSQL(QStringLiteral("UPDATE revisionLog SET modifiedDate = ? WHERE uuid = ?"),
            {1000.0 + index, revisions.last()}));
    }
    for (const QString& revision : revisions)
        putOnRemote(QStringLiteral("Patches/%1").arg(revision), patchArchiveOfB(revision));

    ZRError error;
    // An empty optional means failure, while an optional holding an empty list means there was
    // nothing new. The checks on `paths` and `again` rely on this difference.
    std::optional<QStringList> paths;
    offMainThread([&] { paths = engine->synchronizePatchFilesForDownloadWithFileAccessController(*remote, &error); });
    ASSERT_TRUE(paths) << error.debugDescription().toStdString();
    QStringList names;
    for (const QString& path : *paths) {
        names.append(QFileInfo(path).fileName());
        EXPECT_TRUE(ZRSQLiteDatabase::checkIntegrityOfDatabaseAtPath(path));
        // A patch carries the changes of its own revision and of no other, so its file name and
        // its log must agree.
        EXPECT_EQ(columnOf(path, QStringLiteral("SELECT DISTINCT dbRevision FROM changeLog")),
            QStringList{QFileInfo(path).fileName()});
    }
    EXPECT_EQ(names, revisions);
    // The unpacked databases are left for the caller to merge, so the caller also deletes them.
    ZRRemoteLibraryManager::deleteTemporaryFilesWithPaths(*paths);

    // Revisions the library already has are not fetched again.
    engine->appliedRevisionStore()->addStoredRevisions(QSet<QString>(revisions.cbegin(), revisions.cend()));
    std::optional<QStringList> again;
    offMainThread([&] { again = engine->synchronizePatchFilesForDownloadWithFileAccessController(*remote, &error); });
    ASSERT_TRUE(again);
    // The files are still on the remote; the applied revisions alone make them uninteresting.
    EXPECT_TRUE(again->isEmpty());
}

// Patches come from other computers: anything but one entry holding a sound
// database named by the revision is refused before it is merged.
TEST_F(PatchExchange, HostileOrDamagedPatchesFailWithoutAnythingToMerge)
{
    const QString revision = closeRevisionOfB(QStringLiteral("sound"));
    // This call also leaves the uncompressed database in its `.zip-tmp` folder, where the next
    // line reads it, so the two cannot change places.
    ASSERT_EQ(zipEntryNames(patchArchiveOfB(revision)), QStringList{revision});
    const QByteArray sound = readBytes(zr::test::homePath(QStringLiteral("made/%1.zip-tmp/%1").arg(revision)));
    ASSERT_FALSE(sound.isEmpty());
    const QString escapeName = QStringLiteral("escaped-%1").arg(newRevisionID());
    struct Case {
        const char* what;
        QByteArray archive;
    };
    // The three middle archives hold the intact database and are wrong in shape alone. The last
    // has the right shape, one entry with the right name, so it takes the database check to refuse
    // it.
    const QList<Case> cases{
        {"not a zip", QByteArray("just text")},
        {"entry leaves the folder", storedZip({{QStringLiteral("../%1").arg(escapeName).toUtf8(), sound}})},
        {"entry of another name", storedZip({{QByteArray("other"), sound}})},
        {"an extra entry", storedZip({{revision.toUtf8(), sound}, {QByteArray("extra"), QByteArray("x")}})},
        {"damaged database", storedZip({{revision.toUtf8(), QByteArray(4096, 'z')}})},
    };
    for (const Case& test : cases) {
        // Leaves the archive under test as the one patch on the remote, so the error belongs to
        // it.
        QDir(QDir(remoteFolder).filePath(QStringLiteral("Patches"))).removeRecursively();
        putOnRemote(QStringLiteral("Patches/%1").arg(revision), test.archive);
        ZRError error;
        std::optional<QStringList> paths;
        offMainThread(
            [&] { paths = engine->synchronizePatchFilesForDownloadWithFileAccessController(*remote, &error); });
        // A single bad patch makes the whole call fail with no list at all, so there is nothing
        // the caller could merge.
        EXPECT_FALSE(paths) << test.what;
        EXPECT_EQ(error.domain(), ZRRemoteLibraryManagerErrorDomain) << test.what;
        // The outer code is 430 whatever the cause; the unpacking step has its own codes, tested
        // below.
        EXPECT_EQ(error.code(), 430) << test.what << " " << error.debugDescription().toStdString();
        EXPECT_FALSE(QFileInfo::exists(QDir(QDir::tempPath()).filePath(escapeName))) << test.what;
    }
}

TEST_F(PatchExchange, UnpackingTellsWhichStepFailed)
{
    const QString revision = newRevisionID();
    struct Case {
        QByteArray archive;
        qint64 code;
    };
    // 650 stands for an archive that could not be unpacked, whether it is no zip or has an entry
    // leading out of the folder. 651 stands for one that unpacked but held no file named by the
    // revision.
    for (const Case& test : {Case{QByteArray("no zip"), 650}, Case{storedZip({{"../up", "x"}}), 650},
             Case{storedZip({{"someone-else", "x"}}), 651}}) {
        QTemporaryDir folder;
        // The archive lies under the bare revision, without a suffix: the name of the file is the
        // engine's source for the name it expects inside.
        const QString path = QDir(folder.path()).filePath(revision);
        writeBytes(path, test.archive);
        ZRError error;
        EXPECT_FALSE(engine->unzipDownloadedPatch(path, &error));
        EXPECT_EQ(error.code(), test.code) << error.debugDescription().toStdString();
        EXPECT_FALSE(QFileInfo::exists(QDir(folder.path()).filePath(QStringLiteral("../up"))));
    }
}

// More than 20 unknown revisions fetch the newest checkpoint and only what it
// lacks; 20 do not.
TEST_F(PatchExchange, MoreThanTwentyUnknownRevisionsForceACheckpoint)
{
    QStringList revisions;
    for (int index = 0; index < 21; ++index) {
        revisions.append(closeRevisionOfB(QStringLiteral("Title %1").arg(index)));
        // Distinct dates give the revisions a definite order.
        ASSERT_TRUE(b->executeSQL(QStringLiteral("UPDATE revisionLog SET modifiedDate = ? WHERE uuid = ?"),
            {2000.0 + index, revisions.last()}));
    }
    // A checkpoint of B holding all of them.
    const QString staging = zr::test::homePath(QStringLiteral("cp/Database.tomelydb-1000"));
    QDir().mkpath(QFileInfo(staging).absolutePath());
    // Taken after the 21 revisions were closed, so this checkpoint lacks none of them.
    ASSERT_TRUE(b->db()->backUpToFileAtPath(staging, nullptr));
    ASSERT_TRUE(ZRZIPCompressor().compressFileAtPath(staging, staging + QStringLiteral(".zip")));
    putOnRemote(
        QStringLiteral("CompressedCheckpoints/Database.tomelydb-1000"), readBytes(staging + QStringLiteral(".zip")));
    // The shared folder wants no checkpoint by itself once it has synced.
    remote->setLastSyncDate(QDateTime::currentDateTimeUtc());
    // Without a sync date and this flag the folder would want a checkpoint in both rounds, and the
    // number of unknown revisions would decide nothing.
    ZRUserDefaults::standardUserDefaults()->setBool(true, ZRHasSyncedPatchesAtLeastOnceKey);

    // Fetching does not mark a revision as applied, so in the second round the first 20 count as
    // unknown again and the one more makes 21.
    for (const int unknown : {20, 21}) {
        QDir(QDir(remoteFolder).filePath(QStringLiteral("Patches"))).removeRecursively();
        for (int index = 0; index < unknown; ++index)
            putOnRemote(QStringLiteral("Patches/%1").arg(revisions.at(index)), patchArchiveOfB(revisions.at(index)));
        ZRError error;
        std::optional<QStringList> paths;
        offMainThread(
            [&] { paths = engine->synchronizePatchFilesForDownloadWithFileAccessController(*remote, &error); });
        ASSERT_TRUE(paths) << unknown << error.debugDescription().toStdString();
        if (unknown == 20) {
            // Twenty unknown revisions are still fetched as twenty separate patches.
            EXPECT_EQ(paths->size(), 20);
            EXPECT_FALSE(paths->first().contains(QStringLiteral("Database.tomelydb")));
        } else {
            // The checkpoint already holds the 21 revisions, so it comes alone and no patch
            // follows it.
            ASSERT_EQ(paths->size(), 1);
            EXPECT_EQ(QFileInfo(paths->first()).fileName(), QStringLiteral("Database.tomelydb-1000"));
            EXPECT_TRUE(ZRSQLiteDatabase::checkIntegrityOfDatabaseAtPath(paths->first()));
        }
        // Clears the round's files, patches or checkpoint alike.
        ZRRemoteLibraryManager::deleteTemporaryFilesWithPaths(*paths);
    }
}

class PatchUpload : public EngineFixture {
protected:
    // A revision of A with a new publication, closed.
    QString closeRevisionOfA(const QString& title)
    {
        addPublication(*a, title);
        // After the refresh `currentRevisionID` names the following revision, so the one to return
        // is taken first.
        const QString revision = a->currentRevisionID();
        a->refreshRevisionID(true, true);
        return revision;
    }
    QString patchPath(const QString& revision) const
    {
        return QDir(remoteFolder).filePath(QStringLiteral("Patches/%1").arg(revision));
    }
    // The remote patch as a database, unpacked with our reader.
    QString unpacked(const QString& revision)
    {
        const QString folder = zr::test::homePath(QStringLiteral("check-%1").arg(revision));
        EXPECT_TRUE(ZRZIPArchive::decompressFile(patchPath(revision), folder));
        return QDir(folder).filePath(revision);
    }
};

TEST_F(PatchUpload, OwnInterestingRevisionsAreSentOthersOnlyRecorded)
{
    const QString first = closeRevisionOfA(QStringLiteral("one"));
    const QString second = closeRevisionOfA(QStringLiteral("two"));
    // A revision another device made, merged here.
    const QString foreign = newRevisionID();
    // The device is not this library's, which makes the revision foreign: a shared folder does not
    // need it from here.
    ASSERT_TRUE(a->executeSQL(
        QStringLiteral("INSERT INTO revisionLog (uuid, device, modifiedDate) VALUES (?, 'ELSEWHERE', 5)"), {foreign}));
    engine->appliedRevisionStore()->addStoredRevisions({foreign});
    // The open revision holds an interesting change: it is sent, and closed first.
    addPublication(*a, QStringLiteral("open"));
    // Remembered before the run, because the run closes this revision and the library then reports
    // another.
    const QString current = a->currentRevisionID();

    ZRError error;
    offMainThread([&] { engine->synchronizePatchFilesForUploadWithFileAccessController(*remote, &error); });
    EXPECT_TRUE(error.isNull()) << error.debugDescription().toStdString();

    QStringList expected{first, second, current};
    expected.sort();
    // The exact comparison also proves that the foreign revision was not sent.
    EXPECT_EQ(remoteNames(QStringLiteral("Patches")), expected);
    for (const QString& revision : expected) {
        EXPECT_EQ(zipEntryNames(readBytes(patchPath(revision))), QStringList{revision});
        const QString database = unpacked(revision);
        EXPECT_TRUE(ZRSQLiteDatabase::checkIntegrityOfDatabaseAtPath(database)) << revision.toStdString();
        EXPECT_EQ(
            columnOf(database, QStringLiteral("SELECT DISTINCT dbRevision FROM changeLog")), QStringList{revision});
    }
    // The revision was closed in order to be sent; later edits must go into a new one, since the
    // patch for this one is already out.
    EXPECT_NE(a->currentRevisionID(), current);
    // Everything pending is recorded: what was sent, and what needs no sending.
    const std::optional<QSet<QString>> recorded = remote->uploadedPatchesWithError(nullptr);
    ASSERT_TRUE(recorded);
    for (const QString& revision : {first, second, current, foreign})
        EXPECT_TRUE(recorded->contains(revision)) << revision.toStdString();
    // Equality works both ways: no known revision is missing from the record, and nothing beyond
    // them has slipped in, such as the revision opened during the run. As a set, `local` does not
    // mind if `current` is in it already.
    QSet<QString> local = engine->localRevisions();
    local.insert(current);
    EXPECT_EQ(*recorded, local);
}

// An edit of another thread is still open on the library's connection when
// the sync makes a patch: the patch waits for it instead of failing on the
// transaction already under way, and the edit commits.
TEST_F(PatchUpload, APatchWaitsForAnotherThreadsOpenTransaction)
{
    const QString revision = closeRevisionOfA(QStringLiteral("closed"));
    const QString late = newRevisionID();
    // Two signals fix the order. The editor opens its transaction, inserts and fulfils `inside`;
    // only then does the send start and set `sending`. The editor stays in the transaction for
    // another 300 ms, so the patch is requested while it is open.
    std::promise<void> inside;
    std::atomic<bool> sending{false};
    // A plain bool is enough: the editor thread writes it and this thread reads it after the join.
    bool committed = false;
    std::thread editor([&] {
        committed = a->transaction([&] {
            const bool written = a->executeSQL(
                QStringLiteral("INSERT INTO Publication (uuid, title) VALUES (?, 'late')"), {late});
            inside.set_value();
            while (!sending.load())
                std::this_thread::yield();
            // The send is under way meanwhile.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            return written;
        });
    });
    // Without this wait the send could be over before the transaction begins, and the test would
    // pass without testing anything.
    inside.get_future().wait();
    ZRError error;
    offMainThread([&] {
        sending = true;
        engine->uploadPatches({revision}, *remote, &error);
    });
    // Joined before the checks, so the edit has either committed or failed by the time it is
    // looked for.
    editor.join();
    EXPECT_TRUE(committed);
    EXPECT_TRUE(error.isNull()) << error.debugDescription().toStdString();
    ASSERT_EQ(remoteNames(QStringLiteral("Patches")), QStringList{revision});
    // The late publication belongs to the open revision, so the patch for the closed one must not
    // contain it even though it waited for that edit.
    EXPECT_EQ(columnOf(unpacked(revision), QStringLiteral("SELECT title FROM Publication")), QStringList{QStringLiteral("closed")});
    EXPECT_TRUE(remote->uploadedPatchesWithError(nullptr).value_or(QSet<QString>()).contains(revision));
    const auto row = a->executeQuery(QStringLiteral("SELECT title FROM Publication WHERE uuid = ?"), {late});
    ASSERT_TRUE(row && row->size() == 1);
}

// A run stopped after the copy but before the record left the file behind:
// the next run replaces it and records the revision.
TEST_F(PatchUpload, APatchLeftByAStoppedRunIsReplaced)
{
    const QString revision = closeRevisionOfA(QStringLiteral("one"));
    writeBytes(patchPath(revision), "half a patch");
    ZRError error;
    offMainThread([&] { engine->uploadPatches({revision}, *remote, &error); });
    EXPECT_TRUE(error.isNull()) << error.debugDescription().toStdString();
    // The text left behind is no zip, so finding the proper entry shows that the file was replaced
    // and not taken as already sent.
    EXPECT_EQ(zipEntryNames(readBytes(patchPath(revision))), QStringList{revision});
    EXPECT_TRUE(remote->uploadedPatchesWithError(nullptr).value_or(QSet<QString>()).contains(revision));
}

TEST_F(PatchUpload, APeerGetsEveryPendingRevisionAndAFailedSendIsOfferedAgain)
{
    const QString mine = closeRevisionOfA(QStringLiteral("one"));
    const QString failing = closeRevisionOfA(QStringLiteral("two"));
    // The revision is really made in B, so its ID is genuine; the two inserts below then make A
    // know it as if it had been merged.
    const QString foreign = closeRevisionOfB(QStringLiteral("from B"));
    ASSERT_TRUE(a->executeSQL(
        QStringLiteral("INSERT INTO revisionLog (uuid, device, modifiedDate) VALUES (?, 'ELSEWHERE', 5)"), {foreign}));
    // The foreign revision's changes are here too, as after a merge.
    ASSERT_TRUE(a->executeSQL(QStringLiteral("INSERT INTO changeLog (dbRevision, device, modType, modTable, modUUID, "
                                             "modifiedDate) VALUES (?, 'ELSEWHERE', 0, 'Publication', ?, 5)"),
        {foreign, newRevisionID()}));
    const auto peer = ForwardingController::make(remoteFolder);
    // A peer also receives revisions made elsewhere, where the shared folder above merely had them
    // recorded.
    peer->peer = true;
    // Sending this one revision fails, in the middle of the list, so the test can see whether the
    // run goes on behind it.
    peer->failingSends = {failing};
    // The peer keeps a record in its own file, so what was sent to another remote does not count
    // as sent to it.
    peer->setRevisionStore(std::make_shared<ZRRevisionStore>(zr::test::homePath(QStringLiteral("peer.plist"))));

    ZRError error;
    offMainThread([&] { engine->uploadPatches({mine, failing, foreign}, *peer, &error); });
    // The run says that a patch did not go up, with the transport's reason.
    EXPECT_EQ(error.code(), 500) << error.debugDescription().toStdString();
    // Three attempts: the second one failed and the third was still made.
    EXPECT_EQ(peer->sends.load(), 3);
    QStringList sent{mine, foreign};
    sent.sort();
    EXPECT_EQ(remoteNames(QStringLiteral("Patches")), sent);
    // The failed revision is left out of the record, which keeps it pending for the next run.
    EXPECT_EQ(peer->uploadedPatchesWithError(nullptr).value_or(QSet<QString>()), (QSet<QString>{mine, foreign}));

    peer->failingSends.clear();
    // Reset so that the first run's error cannot be taken for one of the second.
    error = ZRError();
    offMainThread([&] { engine->uploadPatches({mine, failing, foreign}, *peer, &error); });
    EXPECT_TRUE(error.isNull()) << error.debugDescription().toStdString();
    // The same three revisions are offered, but the count goes from 3 to 4: the two recorded ones
    // are skipped and the failed one alone is sent again.
    EXPECT_EQ(peer->sends.load(), 4);
    EXPECT_TRUE(peer->uploadedPatchesWithError(nullptr).value_or(QSet<QString>()).contains(failing));
}

} // namespace
