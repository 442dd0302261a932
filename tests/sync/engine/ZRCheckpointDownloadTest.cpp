/*
 * Builds database snapshots from library `b`, places them in the remote folder and checks which of
 * them the engine fetches and unpacks. `download` runs the engine off the main thread and hands
 * back the local path. An empty path has two meanings: with a null error there was nothing to
 * fetch or nothing wanted, with an error set the attempt failed, so the tests look at both. They
 * follow the sources from compressed checkpoints over plain ones to the single legacy database,
 * then the refusal of malformed archives and the decision whether a checkpoint is wanted.
 */
#include "ZRFoundation/storage/sqlite/ZRSQLiteDatabase.h"
#include "ZRFoundation/sync/engine/ZRRemoteLibraryManager.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "tests/support/LogCapture.h"
#include "tests/sync/engine/EngineTestSupport.h"

#include <QDir>

namespace {

using namespace zr::test::engine;

// The files are built in `cps` and `cpz` under the test home, apart from the remote folder, and
// passed on as bytes, so a test can store them on the remote under a different name.
class CheckpointDownload : public EngineFixture {
protected:
    // A sound database file standing for a checkpoint; its bytes.
    QByteArray checkpointDatabase(const QString& name)
    {
        const QString path = zr::test::homePath(QStringLiteral("cps/%1").arg(name));
        QDir().mkpath(QFileInfo(path).absolutePath());
        // A file from an earlier call with the same name is removed first, so the backup starts
        // without an old target.
        QFile::remove(path);
        // An `EXPECT` rather than an `ASSERT`, since a fatal assertion returns without a value and
        // cannot stand in a function that returns one.
        EXPECT_TRUE(b->db()->backUpToFileAtPath(path, nullptr));
        return readBytes(path);
    }
    // The compressed form: one entry named `entry`.
    QByteArray compressedCheckpoint(const QString& entry)
    {
        const QString path = zr::test::homePath(QStringLiteral("cpz/%1").arg(entry));
        // The database is written under `entry` before compressing, because the source's file name
        // becomes the name of the archive's entry.
        writeBytes(path, checkpointDatabase(entry));
        EXPECT_TRUE(ZRZIPCompressor().compressFileAtPath(path, path + QStringLiteral(".zip")));
        return readBytes(path + QStringLiteral(".zip"));
    }
    // With `forced` false the engine first decides whether it wants a checkpoint; with true it
    // goes straight to looking for one. `path` is filled through a reference, so the call has to
    // be finished before the return.
    QString download(ZRFileAccessController& controller, bool forced, ZRError* error)
    {
        QString path;
        offMainThread([&] {
            path = engine->downloadLatestCheckpointOrLegacyDatabaseFileWithFileAccessController(
                controller, forced, error);
        });
        return path;
    }
};

TEST_F(CheckpointDownload, TheNewestCompressedCheckpointIsUnpackedUnlessAlreadyMerged)
{
    // The newest, 900, is stored second, so taking simply the first or the last one stored would
    // fail the test.
    for (const char* name : {"Database.tomelydb-100", "Database.tomelydb-900", "Database.tomelydb-300"})
        putOnRemote(QStringLiteral("CompressedCheckpoints/%1").arg(QLatin1String(name)),
            compressedCheckpoint(QLatin1String(name)));
    ZRError error;
    const QString path = download(*remote, true, &error);
    ASSERT_FALSE(path.isEmpty()) << error.debugDescription().toStdString();
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("Database.tomelydb-900"));
    EXPECT_TRUE(ZRSQLiteDatabase::checkIntegrityOfDatabaseAtPath(path));
    // Hidden files are listed too: the downloaded archive must be gone and the unpacked database
    // must stand alone in its folder.
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden),
        QStringList{QStringLiteral("Database.tomelydb-900")});
    // The folder outlives the call, so the receiver of the path clears it away.
    QDir(QFileInfo(path).absolutePath()).removeRecursively();

    // Just the newest name is marked as merged. The engine then stops altogether and does not fall
    // back to 300 or 100, although neither of those was applied.
    engine->appliedRevisionStore()->addStoredRevisions({QStringLiteral("Database.tomelydb-900")});
    zr::test::LogCapture log;
    EXPECT_TRUE(download(*remote, true, &error).isEmpty());
    EXPECT_TRUE(error.isNull());
    EXPECT_EQ(log.count(QStringLiteral("Not downloading most recent checkpoint as already merged.")), 1);
}

TEST_F(CheckpointDownload, PlainCheckpointsServeOnlyAfterTheCompressedFolderGaveNone)
{
    putOnRemote(QStringLiteral("Checkpoints/Database.tomelydb-7"), checkpointDatabase(QStringLiteral("plain")));
    putOnRemote(QStringLiteral("Checkpoints/Database.tomelydb-5"), checkpointDatabase(QStringLiteral("older")));
    ZRError error;
    // No compressed folder at all: nothing, and no error.
    EXPECT_TRUE(download(*remote, true, &error).isEmpty());
    EXPECT_TRUE(error.isNull()) << error.debugDescription().toStdString();

    // An empty one: its 1300 sends the download to the plain folder.
    ASSERT_TRUE(QDir().mkpath(QDir(remoteFolder).filePath(QStringLiteral("CompressedCheckpoints"))));
    const QString path = download(*remote, true, &error);
    ASSERT_FALSE(path.isEmpty()) << error.debugDescription().toStdString();
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("Database.tomelydb-7"));
    // A plain checkpoint arrives byte for byte as it lies on the remote, with no unpacking in
    // between.
    EXPECT_EQ(
        readBytes(path), readBytes(QDir(remoteFolder).filePath(QStringLiteral("Checkpoints/Database.tomelydb-7"))));
}

TEST_F(CheckpointDownload, ALowerCaseListingFindsTheCapitalisedEntry)
{
    // The remote file starts with a small d while the entry inside keeps its capital. An exact
    // comparison of the two names would refuse this archive, and the resulting file takes the
    // entry's spelling.
    putOnRemote(QStringLiteral("CompressedCheckpoints/database.tomelydb-42"),
        compressedCheckpoint(QStringLiteral("Database.tomelydb-42")));
    ZRError error;
    const QString path = download(*remote, true, &error);
    ASSERT_FALSE(path.isEmpty()) << error.debugDescription().toStdString();
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("Database.tomelydb-42"));
}

TEST_F(CheckpointDownload, HostileArchivesAreRefusedAndLeaveNothingBehind)
{
    // The three archives below carry this intact database, so a refusal can come from the
    // archive's shape alone and not from damaged content.
    const QByteArray sound = checkpointDatabase(QStringLiteral("sound"));
    // A fresh ID in the name keeps a file left in the temporary folder by another run from being
    // mistaken for an escaped one.
    const QString escapeName = QStringLiteral("escaped-%1").arg(newRevisionID());
    struct Case {
        const char* what;
        QByteArray archive;
    };
    for (const Case& test : {Case{"entry leaves the folder", storedZip({{("../" + escapeName).toUtf8(), sound}})},
             Case{"entry of another name", storedZip({{"Other.tomelydb-1", sound}})},
             Case{"an extra entry", storedZip({{"Database.tomelydb-1", sound}, {"extra", "x"}})}}) {
        QDir(QDir(remoteFolder).filePath(QStringLiteral("CompressedCheckpoints"))).removeRecursively();
        putOnRemote(QStringLiteral("CompressedCheckpoints/Database.tomelydb-1"), test.archive);
        ZRError error;
        EXPECT_TRUE(download(*remote, true, &error).isEmpty()) << test.what;
        EXPECT_FALSE(error.isNull()) << test.what;
        // An entry climbing one level out of an unpacking folder that sits directly in the
        // temporary directory would land at this path.
        EXPECT_FALSE(QFileInfo::exists(QDir(QDir::tempPath()).filePath(escapeName))) << test.what;
    }
}

TEST_F(CheckpointDownload, TheLegacyDatabaseServesWhenThereAreNoCheckpointFolders)
{
    putOnRemote(QStringLiteral("Database.tomelydb"), checkpointDatabase(QStringLiteral("legacy")));
    ZRError error;
    // Not forced: a remote that has never been synced wants a checkpoint by itself.
    const QString path = download(*remote, false, &error);
    ASSERT_FALSE(path.isEmpty()) << error.debugDescription().toStdString();
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("Database.tomelydb"));
    EXPECT_TRUE(QFileInfo(path).absolutePath().contains(QStringLiteral("LegacyCheckpoint")));
    QDir(QFileInfo(path).absolutePath()).removeRecursively();

    QFile::remove(QDir(remoteFolder).filePath(QStringLiteral("Database.tomelydb")));
    // With the legacy file gone as well, no source is left. That counts as nothing to fetch and
    // not as a failure.
    EXPECT_TRUE(download(*remote, false, &error).isEmpty());
    EXPECT_TRUE(error.isNull());
}

TEST_F(CheckpointDownload, WhetherACheckpointIsWanted)
{
    putOnRemote(QStringLiteral("CompressedCheckpoints/Database.tomelydb-9"),
        compressedCheckpoint(QStringLiteral("Database.tomelydb-9")));
    // This controller works on the same folder as `remote`, so both see the same checkpoint and
    // differ just in how they decide about it.
    const auto other = ForwardingController::make(remoteFolder);
    ZRError error;

    // Another transport: its flag, read and reset; forced leaves it alone.
    other->setNextSyncDownloadsCheckpoint(true);
    QString path = download(*other, true, &error);
    EXPECT_FALSE(path.isEmpty());
    EXPECT_TRUE(other->nextSyncDownloadsCheckpoint());
    QDir(QFileInfo(path).absolutePath()).removeRecursively();
    // The forced call left the flag set, so this unforced one downloads and clears it. The next
    // unforced call finds the flag cleared and returns an empty path without an error.
    path = download(*other, false, &error);
    EXPECT_FALSE(path.isEmpty());
    EXPECT_FALSE(other->nextSyncDownloadsCheckpoint());
    QDir(QFileInfo(path).absolutePath()).removeRecursively();
    EXPECT_TRUE(download(*other, false, &error).isEmpty());
    EXPECT_TRUE(error.isNull());

    // The shared folder itself: never its flag; its last sync date and the
    // first finished sync decide.
    struct Case {
        bool synced;
        bool hasSyncedPatches;
        bool wanted;
    };
    // The order matters: the last sync date is set from the second case on and not cleared again,
    // so the case without one has to come first. A missing date or a missing first finished sync
    // is enough to want a checkpoint: false/true and true/false give true, true/true gives false.
    for (const Case& test : {Case{false, true, true}, Case{true, false, true}, Case{true, true, false}}) {
        if (test.synced)
            remote->setLastSyncDate(QDateTime::currentDateTimeUtc());
        ZRUserDefaults::standardUserDefaults()->setBool(test.hasSyncedPatches, ZRHasSyncedPatchesAtLeastOnceKey);
        // Set anew before each case: the last case still answers false, which shows that the flag
        // has no say here, and it must remain set afterwards.
        remote->setNextSyncDownloadsCheckpoint(true);
        EXPECT_EQ(engine->shouldDownloadCheckpointWithFileAccessController(*remote), test.wanted)
            << test.synced << test.hasSyncedPatches;
        EXPECT_TRUE(remote->nextSyncDownloadsCheckpoint());
    }
}

TEST_F(CheckpointDownload, AReaderWithoutAPathCannotTell)
{
    const auto other = ForwardingController::make(remoteFolder);
    // Without a path the engine cannot look for a checkpoint. It reports 701 instead of returning
    // empty with no error, which would read as a remote that has none.
    other->readingPath = QString();
    ZRError error;
    EXPECT_TRUE(download(*other, true, &error).isEmpty());
    EXPECT_EQ(error.code(), 701);
    EXPECT_EQ(error.domain(), ZRRemoteLibraryManagerErrorDomain);
}

} // namespace
