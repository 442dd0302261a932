// The library's rebuilds: the local database in place, the zipped databases of
// the shared folder (repaired, or deleted when they cannot be), the secondary
// local databases and the names of new checkpoints.

#include "ZRFoundation/storage/library/ZRLibraryRebuilding.h"
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "ZRFoundation/storage/sqlite/ZRRoundTripDump.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteDatabase.h"
#include "tests/storage/IntegrityTestSupport.h"
#include "tests/storage/StorageTestSupport.h"

#include <QDateTime>
#include <QDirIterator>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace zr::test::integrity;

namespace {

// The leading digits 0, 1 and 2 fix the order in which the three names sort, which the expected
// path lists below rely on. Two are in upper case and one in lower case, and both spellings have
// to count as a patch's name.
const QString patchA = QStringLiteral("0A7F5C7A-3E4B-4C47-9D7E-1B2C3D4E5F60");
const QString patchB = QStringLiteral("1B7F5C7A-3E4B-4C47-9D7E-1B2C3D4E5F60");
const QString patchC = QStringLiteral("2c7f5c7a-3e4b-4c47-9d7e-1b2c3d4e5f60");

class LibraryRebuilding : public IntegrityTest {
protected:
    // The recovery actions are static and outlive a test. One test below installs lambdas that
    // hold references to its own local variables, so they are replaced with empty ones before the
    // base fixture cleans up.
    void TearDown() override
    {
        ZRLibraryRebuilding::setRecoveryActions({}, {});
        IntegrityTest::TearDown();
    }

    static QString sharedFolder() { return homePath(QStringLiteral("Shared/Library.tomely3")); }
    static QString patches() { return sharedFolder() + QStringLiteral("/Patches"); }

    // A zipped library-like database: sound, or with a damaged page of an
    // index, which a rebuild mends without losing a row.
    static QString zippedDatabase(const QString& zipPath, bool damaged, int rows = 300)
    {
        // The plain database is built under work/, outside the shared folder, so that neither the
        // rebuild nor entries() ever meets it. It takes the archive's file name, so archives with
        // different names do not collide there.
        const QString database = homePath(QStringLiteral("work/") + QFileInfo(zipPath).fileName());
        makeLibraryLikeDatabase(database, rows);
        if (damaged) {
            // The middle page is taken by integer division: of 5 pages the one at index 2, of a
            // single page the one at index 0. Damage in an index leaves the table's own rows
            // readable, which is why the rebuild can end as a repair and not as a deletion.
            const std::vector<int> pages = pagesOf(database, QStringLiteral("sqlite_autoindex_Publication_1"));
            damagePage(database, pages[pages.size() / 2]);
        }
        // The folder is made here so that callers can name subfolders such as nested/ that do not
        // exist yet.
        QDir().mkpath(QFileInfo(zipPath).path());
        zipFile(database, zipPath);
        QFile::remove(database);
        return zipPath;
    }

    // Answers the files below a folder as sorted relative paths, such as "deeper/notes"; folders
    // themselves are not listed. The Hidden flag is needed for names like .DS_Store to show up.
    // The iterator promises no order, so without the sort the comparisons with fixed lists could
    // fail at random.
    static QStringList entries(const QString& folder)
    {
        QStringList names;
        QDirIterator walk(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (walk.hasNext())
            names.append(QDir(folder).relativeFilePath(walk.next()));
        names.sort();
        return names;
    }

    // Unwraps a list of errors stored in a userInfo value into their codes, keeping the order. A
    // missing key gives an invalid variant and so an empty list, which makes the comparison fail
    // instead of crashing.
    static QList<qint64> codes(const QVariant& errors)
    {
        QList<qint64> list;
        for (const QVariant& error : errors.toList())
            list.append(error.value<ZRError>().code());
        return list;
    }
};

TEST_F(LibraryRebuilding, SoundDatabasesAnswerYesWithoutError)
{
    zippedDatabase(patches() + QLatin1Char('/') + patchA, false);
    zippedDatabase(patches() + QStringLiteral("/nested/") + patchB, false);
    // The listing taken before the pass shows that sound archives are neither removed nor joined
    // by leftover working files, in the folder itself and in the nested one.
    const QStringList before = entries(patches());

    ZRError error;
    EXPECT_TRUE(ZRLibraryRebuilding::rebuildCompressedDatabasesInDirectoryAtPath(patches(), &error));
    EXPECT_TRUE(error.isNull());
    EXPECT_EQ(entries(patches()), before);
}

TEST_F(LibraryRebuilding, ARepairedDatabaseIsCodeZero)
{
    const QString sound = zippedDatabase(patches() + QLatin1Char('/') + patchA, false);
    const QString damaged = zippedDatabase(patches() + QLatin1Char('/') + patchB, true);

    ZRError error;
    EXPECT_FALSE(ZRLibraryRebuilding::rebuildCompressedDatabasesInDirectoryAtPath(patches(), &error));

    EXPECT_EQ(error.domain(), QStringLiteral("ZRLibraryManagerRebuildErrorDomain"));
    // Zero is a code with a meaning here: it comes with a false answer and a filled domain. A
    // caller therefore has to go by the returned bool, not by a test of the code against zero.
    EXPECT_EQ(error.code(), 0);
    EXPECT_EQ(error.localizedDescription(),
        QStringLiteral("Some content received from a different device was damaged, but was successfully repaired."));
    EXPECT_EQ(error.localizedRecoverySuggestion(),
        QStringLiteral("You can continue to use Tomely, but recent changes from your other devices may be lost."));
    // The sound archive is handled in the same pass but is not named: the list holds just the path
    // that needed mending.
    EXPECT_EQ(error.userInfo().value(QStringLiteral("repaired_databases")).toStringList(), QStringList{damaged});
    EXPECT_EQ(codes(error.userInfo().value(QStringLiteral("errors_for_repaired"))), QList<qint64>{2});
    // With nothing deleted the key is absent, not present with an empty list.
    EXPECT_FALSE(error.userInfo().contains(QStringLiteral("deleted_databases")));
    EXPECT_TRUE(QFileInfo::exists(sound));

    // The archive now holds a sound database: a second pass finds nothing.
    ZRError again;
    EXPECT_TRUE(ZRLibraryRebuilding::rebuildCompressedDatabasesInDirectoryAtPath(patches(), &again));
    EXPECT_TRUE(again.isNull());
}

TEST_F(LibraryRebuilding, WithoutAnErrorOutParameterTheWorkIsStillDone)
{
    const QString damaged = zippedDatabase(patches() + QLatin1Char('/') + patchA, true);
    writeFile(patches() + QLatin1Char('/') + patchB, "not a zip");

    // The error parameter is left at its default. The answer must still be false, and both
    // outcomes must still happen on disk: patchA mended, patchB deleted.
    EXPECT_FALSE(ZRLibraryRebuilding::rebuildCompressedDatabasesInDirectoryAtPath(patches()));

    EXPECT_EQ(entries(patches()), QStringList{patchA});
    // That patchA still exists does not show that it was mended, since a skipped archive would
    // exist too. The true answer of a second pass does.
    EXPECT_TRUE(ZRLibraryRebuilding::rebuildCompressedDatabasesInDirectoryAtPath(patches()));
}

TEST_F(LibraryRebuilding, UnrecoverableDatabasesAreDeletedAndOtherFilesLeftAlone)
{
    // One pass meets the three kinds of file together: an archive that can be mended, two that
    // cannot, and files whose names are not a patch's. The error must report the worst outcome
    // without dropping the milder one.
    const QString repairable = zippedDatabase(patches() + QLatin1Char('/') + patchA, true);
    const QString notAZip = patches() + QLatin1Char('/') + patchB;
    writeFile(notAZip, "a stray file under a patch's name");
    // Damaged beyond repair: the schema page itself.
    const QString database = homePath(QStringLiteral("work/headless"));
    makeLibraryLikeDatabase(database, 50);
    damagePage(database, 1);
    const QString unreadable = patches() + QStringLiteral("/deeper/") + patchC;
    QDir().mkpath(QFileInfo(unreadable).path());
    zipFile(database, unreadable);
    // Not ours: other names, hidden files, notes a user left.
    for (const QString& name : {QStringLiteral("README.txt"), QStringLiteral(".DS_Store"),
             QStringLiteral("deeper/notes"), patchA + QStringLiteral(".damaged"), patchA + QStringLiteral(".zip")})
        writeFile(patches() + QLatin1Char('/') + name, "keep me");

    ZRError error;
    EXPECT_FALSE(ZRLibraryRebuilding::rebuildCompressedDatabasesInDirectoryAtPath(patches(), &error));

    // Deleting outranks repairing: one database was repaired in this pass, which alone would give
    // code 0, but two were deleted, so the code is 1. The repaired path is still listed in the
    // userInfo.
    EXPECT_EQ(error.code(), 1);
    EXPECT_EQ(error.localizedDescription(),
        QStringLiteral("Some content received from another device was damaged, and could not be recovered."));
    EXPECT_EQ(error.localizedRecoverySuggestion(),
        QStringLiteral("You can continue to use Tomely, but recent changes from your other devices may be lost. The "
                       "damaged content was deleted."));
    EXPECT_EQ(error.userInfo().value(QStringLiteral("repaired_databases")).toStringList(), QStringList{repairable});
    EXPECT_EQ(
        error.userInfo().value(QStringLiteral("deleted_databases")).toStringList(), (QStringList{notAZip, unreadable}));
    // The errors stand in the same order as the deleted paths: 0 belongs to the file that is no
    // zip archive, 2 to the archive whose database has a damaged first page.
    EXPECT_EQ(codes(error.userInfo().value(QStringLiteral("errors_for_deleted"))), (QList<qint64>{0, 2}));
    // The name has to match as a whole: patchA followed by .damaged or .zip is left alone, while
    // patchB and deeper/patchC are gone. The list is in code unit order, so the dot comes before
    // digits, digits before capitals and capitals before small letters.
    EXPECT_EQ(entries(patches()),
        (QStringList{QStringLiteral(".DS_Store"), patchA, patchA + QStringLiteral(".damaged"),
            patchA + QStringLiteral(".zip"), QStringLiteral("README.txt"), QStringLiteral("deeper/notes")}));
}

// Without the rebuild tool a damaged database cannot be repaired here, which
// says nothing about the database: it carries another device's changes and
// stays for a computer that can repair it. One beyond repair anywhere goes.
TEST_F(LibraryRebuilding, WhatCannotBeRepairedOnThisComputerIsKept)
{
    const QString damaged = zippedDatabase(patches() + QLatin1Char('/') + patchA, true);
    const QString notAZip = patches() + QLatin1Char('/') + patchB;
    writeFile(notAZip, "not a zip");
    // The tool path is a setting of the whole process. It is saved here and put back directly
    // after the call, ahead of the checks, so that later tests find the tool again.
    const QString tool = ZRRoundTripDump::defaultToolPath();
    ZRRoundTripDump::setDefaultToolPath(homePath(QStringLiteral("no-such-tool")));

    ZRError error;
    zr::test::storage::CapturedLog log;
    const bool sound = ZRLibraryRebuilding::rebuildCompressedDatabasesInDirectoryAtPath(patches(), &error);
    ZRRoundTripDump::setDefaultToolPath(tool);

    EXPECT_FALSE(sound);
    // Every deletion worked: the log tells of the kept file, not of a failed deletion.
    EXPECT_TRUE(log.contains(
        QStringLiteral("Kept a damaged database that could not be repaired on this computer: %1").arg(damaged)));
    EXPECT_FALSE(log.contains(QStringLiteral("Failed to delete a damaged database")));
    // Code 2 covers a file that had to stay, even though the other one was deleted as intended. It
    // outranks code 1, and the failure reason names the kept path.
    EXPECT_EQ(error.code(), 2);
    EXPECT_EQ(error.localizedFailureReason(),
        QStringLiteral("The following damaged patch could not be repaired on this computer and was kept: %1")
            .arg(damaged));
    EXPECT_TRUE(QFileInfo::exists(damaged));
    EXPECT_FALSE(QFileInfo::exists(notAZip));
    EXPECT_EQ(error.userInfo().value(QStringLiteral("deleted_databases")).toStringList(), QStringList{notAZip});
}

TEST_F(LibraryRebuilding, ADeletionThatFailsStopsTheDeletingAndIsCodeTwo)
{
    // The subfolders a and b settle which file comes first. Only the first one's folder is locked,
    // so the second could be deleted; that it survives shows that the deleting stopped at the
    // failure.
    const QString first = patches() + QStringLiteral("/a/") + patchA;
    const QString second = patches() + QStringLiteral("/b/") + patchB;
    writeFile(first, "not a zip");
    writeFile(second, "not a zip either");
    const UnwritableFolder locked(QFileInfo(first).path());
    // Some accounts, such as root on Unix systems, can write regardless of the folder's
    // permissions. The deletion would then succeed and the expectations below would not apply, so
    // the test is skipped.
    if (!locked.effective())
        GTEST_SKIP() << "no way to make a folder unwritable here";
    bool terminated = false;
    QUrl opened;
    // These stand in for quitting the application and opening an address, and only record that
    // they were called. Both write to local variables of this test, and TearDown drops them.
    ZRLibraryRebuilding::setRecoveryActions([&terminated] { terminated = true; },
        [&opened](const QUrl& url) {
            opened = url;
            return true;
        });

    ZRError error;
    EXPECT_FALSE(ZRLibraryRebuilding::rebuildCompressedDatabasesInDirectoryAtPath(patches(), &error));

    EXPECT_EQ(error.code(), 2);
    EXPECT_EQ(error.localizedDescription(),
        QStringLiteral("Tomely found damaged content from another device that could not be cleaned up."));
    EXPECT_TRUE(error.localizedRecoverySuggestion().contains(QStringLiteral("support")));
    EXPECT_EQ(error.localizedFailureReason(),
        QStringLiteral("The following damaged patch could not be deleted: %1").arg(first));
    ASSERT_NE(error.underlyingError(), nullptr);
    EXPECT_EQ(error.underlyingError()->userInfo().value(ZRFilePathErrorKey).toString(), first);
    // The list names the databases chosen for deletion, not those that went: both are in it, and
    // the next two checks find both still on disk.
    EXPECT_EQ(error.userInfo().value(QStringLiteral("deleted_databases")).toStringList(), (QStringList{first, second}));
    EXPECT_TRUE(QFileInfo::exists(first));
    EXPECT_TRUE(QFileInfo::exists(second));

    EXPECT_EQ(error.userInfo().value(ZRLocalizedRecoveryOptionsErrorKey).toStringList(),
        (QStringList{QStringLiteral("Quit"), QStringLiteral("Contact Support")}));
    // The attempter takes an index into the options above. 0 quits without opening anything, 1
    // opens a mail address and quits as well, and 2 is past the end and answers false.
    const auto attempter = error.userInfo().value(ZRRecoveryAttempterErrorKey).value<ZRErrorRecoveryAttempter>();
    ASSERT_TRUE(attempter);
    EXPECT_TRUE(attempter(0));
    EXPECT_TRUE(terminated);
    EXPECT_TRUE(opened.isEmpty());
    // Cleared so that the check after the second option cannot pass on what the first one left
    // behind.
    terminated = false;
    EXPECT_TRUE(attempter(1));
    EXPECT_EQ(opened.scheme(), QStringLiteral("mailto"));
    EXPECT_TRUE(terminated);
    EXPECT_FALSE(attempter(2));
}

TEST_F(LibraryRebuilding, TheSharedFoldersVariantsNeedAFolder)
{
    ZRError error;
    // No shared folder at all.
    EXPECT_TRUE(ZRLibraryRebuilding::rebuildPatchesWithError(&error));
    EXPECT_TRUE(ZRLibraryRebuilding::rebuildCompressedCheckpointsWithError(&error));
    QDir().mkpath(sharedFolder());
    // From here on the shared folder is known but has neither a patches nor a checkpoints
    // subfolder. That counts as nothing to do: the answer stays true and the error null.
    ZRLibraryLocations::setSharedLibraryDBDirectoryPreference(sharedFolder());
    // A shared folder without the subfolders.
    EXPECT_TRUE(ZRLibraryRebuilding::rebuildPatchesWithError(&error));
    EXPECT_TRUE(ZRLibraryRebuilding::rebuildCompressedCheckpointsWithError(&error));
    EXPECT_TRUE(error.isNull());

    zippedDatabase(patches() + QLatin1Char('/') + patchA, true);
    const QString checkpoint = zippedDatabase(
        sharedFolder() + QStringLiteral("/CompressedCheckpoints/Database.tomelydb-1500000000999"), true);
    // A checkpoint name in the patches folder is not a patch's.
    writeFile(patches() + QStringLiteral("/Database.tomelydb"), "not a zip");

    EXPECT_FALSE(ZRLibraryRebuilding::rebuildCompressedCheckpointsWithError(&error));
    EXPECT_EQ(error.code(), 0);
    EXPECT_EQ(error.userInfo().value(QStringLiteral("repaired_databases")).toStringList(), QStringList{checkpoint});
    // A fresh error is used because the other one already holds the checkpoint's result. Code 0
    // also shows that Database.tomelydb was passed over: as a broken patch it would have been
    // deleted, which gives code 1.
    ZRError patchError;
    EXPECT_FALSE(ZRLibraryRebuilding::rebuildPatchesWithError(&patchError));
    EXPECT_EQ(patchError.code(), 0);
    EXPECT_EQ(patchError.userInfo().value(QStringLiteral("repaired_databases")).toStringList(),
        QStringList{patches() + QLatin1Char('/') + patchA});
}

TEST_F(LibraryRebuilding, CheckpointNamesCountWholeMilliseconds)
{
    EXPECT_TRUE(ZRLibraryRebuilding::generateNewCheckpointDBPath().isEmpty());
    QDir().mkpath(sharedFolder());
    ZRLibraryLocations::setSharedLibraryDBDirectoryPreference(sharedFolder());

    // The time is in seconds and the name in milliseconds: 1500000000.9999 s is 1500000000999.9
    // ms, and the fraction is cut off to leave ...999. Rounding would give 1500000001000, a moment
    // that has not come yet.
    EXPECT_EQ(ZRLibraryRebuilding::checkpointDBPathForTime(1500000000.9999),
        sharedFolder() + QStringLiteral("/Checkpoints/Database.tomelydb-1500000000999"));
    // The clock is read on both sides of the call, so the number in the name can be bounded
    // without knowing it exactly. Equal values are allowed, as the three readings may fall in one
    // millisecond.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const QString path = ZRLibraryRebuilding::generateNewCheckpointDBPath();
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    const QRegularExpressionMatch match
        = QRegularExpression(QStringLiteral("^(.*)/Checkpoints/Database\\.tomelydb-([0-9]+)$")).match(path);
    ASSERT_TRUE(match.hasMatch()) << path.toStdString();
    EXPECT_EQ(match.captured(1), sharedFolder());
    EXPECT_GE(match.captured(2).toLongLong(), before);
    EXPECT_LE(match.captured(2).toLongLong(), after);
}

TEST_F(LibraryRebuilding, SecondaryLocalDatabasesAreRemovedWithTheirLogs)
{
    ZRLibraryLocations::setLocalLibraryRootDirectory(QStringLiteral("Tomely3/Library_Data/host__local"));
    const QString queue = ZRLibraryLocations::queueEventDBPath();
    const QString styles = ZRLibraryLocations::publicationStyleDBPath();
    const QString manifest = ZRLibraryLocations::stylesDirectory() + QStringLiteral("/Manifest.json");
    const QString library = ZRLibraryLocations::localLibraryDBPath({});
    // An empty path would turn the suffixes below into files named just -wal or -shm, so the test
    // stops here instead.
    ASSERT_FALSE(queue.isEmpty());
    ASSERT_FALSE(styles.isEmpty());
    // The contents do not matter, as removal goes by path. The styles database gets a -wal file
    // but no -shm file, so a log that is absent must not get in the way.
    for (const QString& path : {queue, queue + QStringLiteral("-wal"), queue + QStringLiteral("-shm"), styles,
             styles + QStringLiteral("-wal"), manifest, library})
        writeFile(path, "x");
    const QString otherStyle = ZRLibraryLocations::stylesDirectory() + QStringLiteral("/apa.csl");
    writeFile(otherStyle, "<style/>");

    ZRLibraryRebuilding::removeSecondaryLocalDatabases();

    for (const QString& path : {queue, queue + QStringLiteral("-wal"), queue + QStringLiteral("-shm"), styles,
             styles + QStringLiteral("-wal"), manifest})
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
    // The library's own database lies under the same local root and has to survive, as has a style
    // file that shares its folder with the removed manifest.
    EXPECT_TRUE(QFileInfo::exists(library));
    EXPECT_TRUE(QFileInfo::exists(otherStyle));
    // Nothing there: nothing to do, nothing to fail.
    ZRLibraryRebuilding::removeSecondaryLocalDatabases();
}

TEST_F(LibraryRebuilding, TheLocalDatabaseIsRebuiltInPlace)
{
    const QString path = homePath(QStringLiteral("Local/Library.tomely3/Database.tomelydb"));
    makeLibraryLikeDatabase(path);
    const std::vector<int> pages = pagesOf(path, QStringLiteral("sqlite_autoindex_Author_1"));
    ASSERT_FALSE(pages.empty());
    damagePage(path, pages[pages.size() / 2]);
    // The baseline is read after the damage and before the rebuild: it holds what could still be
    // read at that point, and the rebuilt file may not lack any of it.
    const Rows readable = readableRows(path, libraryTables());

    ZRError error;
    EXPECT_TRUE(ZRLibraryRebuilding::rebuildLocalDatabase(path, &error)) << error.debugDescription().toStdString();

    EXPECT_TRUE(ZRSQLiteDatabase::checkIntegrityOfDatabaseAtPath(path));
    EXPECT_TRUE(missingRows(readable, readableRows(path, libraryTables())).isEmpty());
    // The damaged file is kept beside the rebuilt one under an added suffix, so a rebuild in place
    // does not destroy its source.
    EXPECT_TRUE(QFileInfo::exists(path + QStringLiteral(".damaged")));
}

TEST_F(LibraryRebuilding, WithoutALocalDatabasePathTheUserIsTold)
{
    AlertRecorder alerts;
    // No error parameter is passed, so the false answer and the alert are what the caller gets.
    // The recorder has to exist before the call in order to catch that alert.
    EXPECT_FALSE(ZRLibraryRebuilding::rebuildLocalDatabase({}));
    const auto shown = alerts.waitForAlerts();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].message, QStringLiteral("Database verification failed"));
    EXPECT_EQ(shown[0].button, QStringLiteral("OK"));
}

} // namespace
