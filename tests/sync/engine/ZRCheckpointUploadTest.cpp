/*
 * Checks what the engine writes and prunes around checkpoints: a new one goes up when the remote's
 * newest is too old, surplus patches are deleted, and the local folders are brought into
 * compressed form. A checkpoint's moment is the millisecond number at the end of its name, so the
 * tests set ages by computing names from the fixture's clock instead of waiting. Uploaded archives
 * are unpacked again and queried with SQL, which checks their content as well as their presence.
 */
#include "ZRFoundation/foundation/ZRZIPArchive.h"
#include "ZRFoundation/storage/library/ZRLibraryCheckpoints.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteDatabase.h"
#include "ZRFoundation/sync/engine/ZRRemoteLibraryManager.h"
#include "tests/sync/engine/EngineTestSupport.h"

#include <QDir>

namespace {

using namespace zr::test::engine;
using namespace std::chrono_literals;

class CheckpointUpload : public EngineFixture {
protected:
    // The product is formed as `int` before it is widened; 86,400,000 fits. `compressedName` then
    // multiplies in `qint64`, so larger ages do not overflow there.
    static constexpr qint64 dayMilliseconds = 24 * 3600 * 1000;
    qint64 nowMilliseconds() const { return clock->now().toMSecsSinceEpoch(); }
    // Counts back from the clock: an age of 4 subtracts 345,600,000 milliseconds from the present
    // moment.
    QString compressedName(qint64 ageInDays) const
    {
        return QStringLiteral("Database.tomelydb-%1").arg(nowMilliseconds() - ageInDays * dayMilliseconds);
    }
};

TEST_F(CheckpointUpload, ARemoteGetsANewCheckpointOnlyWhenItsNewestIsOlderThanThreeDays)
{
    addPublication(*a, QStringLiteral("kept"));
    a->refreshRevisionID(true, true);
    addPublication(*a, QStringLiteral("still open"));
    // Taken while the revision is open, with "still open" already written in it, so its ID can be
    // looked for in the uploaded database later.
    const QString open = a->currentRevisionID();
    // Computed once for all the cases, which works as long as the clock stands still through the
    // uploads.
    const QString fresh = ZRRemoteLibraryManager::checkpointNameForDate(clock->now());

    struct Case {
        const char* what;
        std::optional<int> existingAgeInDays;
        bool uploads;
    };
    for (const Case& test :
        {Case{"no folder", std::nullopt, true}, Case{"two days old", 2, false}, Case{"four days old", 4, true}}) {
        // The whole remote is cleared and not just the checkpoints. The manifest written by the
        // first case would otherwise still be there when the second one expects none.
        QDir(remoteFolder).removeRecursively();
        QDir().mkpath(remoteFolder);
        QString existing;
        if (test.existingAgeInDays) {
            existing = compressedName(*test.existingAgeInDays);
            // The content is plain text, not an archive: the number in the name is enough to tell
            // the age.
            putOnRemote(QStringLiteral("CompressedCheckpoints/%1").arg(existing), "an older checkpoint");
        }
        offMainThread([&] { engine->updateCheckpointFileIfNeededWithRemoteFileWriter(*remote); });
        const QStringList names = remoteNames(QStringLiteral("CompressedCheckpoints"));
        if (!test.uploads) {
            EXPECT_EQ(names, QStringList{existing}) << test.what;
            // No checkpoint means no manifest either; the two go up in the same call.
            EXPECT_FALSE(QFileInfo::exists(QDir(remoteFolder).filePath(ZRLibraryManifestJSONFilename))) << test.what;
            continue;
        }
        // Only the new checkpoint: the older one is gone.
        ASSERT_EQ(names, QStringList{fresh}) << test.what;
        const QString uploaded = QDir(remoteFolder).filePath(QStringLiteral("CompressedCheckpoints/") + fresh);
        EXPECT_EQ(zipEntryNames(readBytes(uploaded)), QStringList{fresh});
        // The case's text is part of the folder name, so a database unpacked for an earlier case
        // cannot be checked by mistake.
        const QString folder = zr::test::homePath(QStringLiteral("unpacked-%1").arg(test.what));
        ASSERT_TRUE(ZRZIPArchive::decompressFile(uploaded, folder));
        const QString database = QDir(folder).filePath(fresh);
        EXPECT_TRUE(ZRSQLiteDatabase::checkIntegrityOfDatabaseAtPath(database));
        // The open revision must appear in neither log, although its publication is in the data
        // checked below. The checkpoint thus holds the row without claiming to contain the
        // revision, which can still take further changes.
        EXPECT_EQ(
            columnOf(database, QStringLiteral("SELECT COUNT(*) FROM changeLog WHERE dbRevision = '%1'").arg(open)),
            QStringList{QStringLiteral("0")});
        EXPECT_EQ(columnOf(database, QStringLiteral("SELECT COUNT(*) FROM revisionLog WHERE uuid = '%1'").arg(open)),
            QStringList{QStringLiteral("0")});
        EXPECT_EQ(columnOf(database, QStringLiteral("SELECT title FROM Publication ORDER BY title")),
            (QStringList{QStringLiteral("kept"), QStringLiteral("still open")}));
        // The manifest written beside the checkpoint names the library the checkpoint came from.
        EXPECT_EQ(ZRRemoteLibraryManager::globalIDFromManifestData(
                      readBytes(QDir(remoteFolder).filePath(ZRLibraryManifestJSONFilename))),
            a->globalID());
    }
}

TEST_F(CheckpointUpload, AManifestAlreadyThereIsLeftAlone)
{
    // A manifest with a different library's ID. The checkpoint is still uploaded, but this file
    // must come out unchanged to the byte.
    putOnRemote(ZRLibraryManifestJSONFilename, "{\"library_global_id\":\"THEIRS\"}");
    offMainThread([&] { engine->updateCheckpointFileIfNeededWithRemoteFileWriter(*remote); });
    EXPECT_EQ(remoteNames(QStringLiteral("CompressedCheckpoints")).size(), 1);
    EXPECT_EQ(readBytes(QDir(remoteFolder).filePath(ZRLibraryManifestJSONFilename)),
        QByteArray("{\"library_global_id\":\"THEIRS\"}"));
}

TEST_F(CheckpointUpload, CompressingAndVacuumingReportTheirFailures)
{
    ZRError error;
    // A null path is answered with an empty result and an error of its own, before there is a file
    // to compress.
    EXPECT_TRUE(engine->compressFile(QString(), &error).isEmpty());
    EXPECT_EQ(error.code(), 500);
    EXPECT_EQ(error.domain(), ZRRemoteLibraryManagerErrorDomain);

    const QString garbage = zr::test::homePath(QStringLiteral("not-a-database"));
    // The length could pass for a small database, but the bytes have no SQLite header, so the
    // vacuum fails on the content.
    writeBytes(garbage, QByteArray(8192, 'q'));
    EXPECT_FALSE(engine->vacuumDatabaseAtPath(garbage, &error));
    EXPECT_EQ(error.code(), -500);
    EXPECT_EQ(error.domain(), QStringLiteral("ZRRemoteLibraryManager"));

    // Compressing does not look at the content, so the same garbage succeeds. `error` still holds
    // the vacuum's failure at this point, which is why the returned path alone tells the outcome.
    const QString zip = engine->compressFile(garbage, &error);
    ASSERT_EQ(zip, garbage + QStringLiteral(".zip"));
    EXPECT_EQ(zipEntryNames(readBytes(zip)), QStringList{QStringLiteral("not-a-database")});
}

TEST_F(CheckpointUpload, PatchesBeyondTheLimitGoOldestFirst)
{
    QStringList revisions;
    for (int index = 0; index < 700; ++index) {
        revisions.append(newRevisionID());
        // The rising dates make index 0 the oldest. Age is thus known from `revisionLog`, while
        // the names are IDs and say nothing about it.
        ASSERT_TRUE(a->executeSQL(
            QStringLiteral("INSERT INTO revisionLog (uuid, device, modifiedDate) VALUES (?, 'ELSEWHERE', ?)"),
            {revisions.last(), 10000.0 + index}));
    }
    // These two have no row in `revisionLog`, so their age is unknown; they must survive the
    // cleanup.
    const QStringList strangers{newRevisionID(), newRevisionID()};
    struct Case {
        int count;
        int deleted;
    };
    // 661 known patches are still within the limit. Of 700 the 39 oldest go, which leaves 661
    // known ones beside the two strangers.
    for (const Case& test : {Case{661, 0}, Case{700, 39}}) {
        QDir(QDir(remoteFolder).filePath(QStringLiteral("Patches"))).removeRecursively();
        // Listed newest first, as a transport may.
        QStringList listed = strangers;
        for (int index = test.count - 1; index >= 0; --index)
            listed.append(revisions.at(index));
        for (const QString& name : listed)
            putOnRemote(QStringLiteral("Patches/%1").arg(name), "p");
        offMainThread([&] { engine->cleanupOverflowingPatches(listed, *remote); });
        // For the second case `mid(39, 661)` drops indexes 0 to 38, the oldest dates.
        QStringList expected = strangers + revisions.mid(test.deleted, test.count - test.deleted);
        expected.sort();
        EXPECT_EQ(remoteNames(QStringLiteral("Patches")), expected) << test.count;
    }
}

TEST_F(CheckpointUpload, TheLocalFoldersKeepTheEightNewestCompressed)
{
    const QString shared = zr::test::homePath(QStringLiteral("Shared/Library.tomely3"));
    QDir().mkpath(shared);
    // The preference decides where both checkpoint directories lie, so it is set before they are
    // asked for.
    ZRLibraryLocations::setSharedLibraryDBDirectoryPreference(shared);
    const QString plain = ZRLibraryCheckpoints::checkpointsDirectory();
    const QString compressed = ZRLibraryCheckpoints::compressedCheckpointsDirectory();
    QStringList names;
    for (int index = 1; index <= 10; ++index) {
        names.append(QStringLiteral("Database.tomelydb-%1").arg(1000 + index));
        writeBytes(QDir(plain).filePath(names.last()), QByteArray::number(index));
    }
    // The newest moment is also compressed already: only that file stays.
    writeBytes(QDir(compressed).filePath(names.last()), storedZip({{names.last().toUtf8(), "already"}}));
    writeBytes(QDir(plain).filePath(QStringLiteral("notes.txt")), "kept");

    ZRError error;
    ASSERT_TRUE(engine->consolidateCheckpointDirectoriesWithError(&error)) << error.debugDescription().toStdString();
    // The moments run from 1001 to 1010. Skipping two leaves 1003 to 1010, the eight that must
    // remain.
    QStringList kept = names.mid(2);
    kept.sort();
    QStringList found = QDir(compressed).entryList(QDir::Files);
    found.sort();
    EXPECT_EQ(found, kept);
    // The plain folder is emptied of checkpoints, both those compressed and those too old to keep,
    // while a file that is not named like a checkpoint stays.
    EXPECT_EQ(QDir(plain).entryList(QDir::Files), QStringList{QStringLiteral("notes.txt")});
    // The entry inside bears the checkpoint's own name, without an added suffix, as the download
    // expects.
    for (const QString& name : kept)
        EXPECT_EQ(zipEntryNames(readBytes(QDir(compressed).filePath(name))), QStringList{name});
    // The preference outlives this test, so it is cleared for the tests that follow.
    ZRLibraryLocations::setSharedLibraryDBDirectoryPreference(QString());
}

} // namespace
