#include "ZRFoundation/storage/library/ZRLibraryCheckpoints.h"
#include "ZRFoundation/foundation/FileManagerExtensions.h"
#include "ZRFoundation/foundation/ZRZIPArchive.h"
#include "ZRFoundation/foundation/ZRZIPCompressor.h"
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "ZRFoundation/storage/library/ZRLibraryManagerDefines.h"
#include "tests/storage/StorageTestSupport.h"
#include "tests/storage/library/LibraryFolderTestSupport.h"

#include <gtest/gtest.h>

using namespace zr::test::library;
using zr::test::storage::CapturedLog;

namespace {

constexpr std::int64_t none = ZRLibraryCheckpoints::noTimestamp;

class ZRLibraryCheckpointsTest : public ::testing::Test {
protected:
    QString library = homePath(QStringLiteral("Shared/Library.tomely3"));
    QString checkpoints = library + QStringLiteral("/Checkpoints");
    QString compressed = library + QStringLiteral("/CompressedCheckpoints");

    // A compressed checkpoint: an archive named like the checkpoint it holds.
    void writeCompressedCheckpoint(const QString& name, const QByteArray& content, const QString& memberName = {})
    {
        const QString staging = homePath(QStringLiteral("staging/") + (memberName.isEmpty() ? name : memberName));
        writeFile(staging, content);
        makeFolder(compressed);
        ZRError error;
        ASSERT_TRUE(ZRZIPCompressor().compressFileAtPath(staging, compressed + QLatin1Char('/') + name, &error))
            << error.debugDescription().toStdString();
        QFile::remove(staging);
    }
};

TEST_F(ZRLibraryCheckpointsTest, TimestampOfAName)
{
    const struct {
        const char* name;
        std::int64_t expected;
    } cases[] = {
        {"/Shared/Library.tomely3/Checkpoints/Database.tomelydb-42", 42},
        {"Database.tomelydb-1700000000123", 1700000000123},
        {"Tomely-Library.json", none},
        {"Database.tomelydb", none},
        {"Database.tomelydb-", none},
        {"database.tomelydb-5", none},
        {"Database.tomelydb-abc", 0},
        {"Database.tomelydb-12abc", 12},
        {"Database.tomelydb--7", -7},
        {"Database.tomelydb-99999999999999999999", none},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(
            ZRLibraryCheckpoints::timestampForDatabaseNamed(QString::fromLatin1(testCase.name)), testCase.expected);
    }
}

TEST_F(ZRLibraryCheckpointsTest, NewestCheckpointOfAFolder)
{
    const struct {
        const char* name;
        QStringList files;
        const char* expected;
    } cases[] = {
        {"the largest number, not the last name",
            {"Database.tomelydb-1000", "Database.tomelydb-999", "Database.tomelydb-1000-wal",
                "Database.tomelydb-1000-shm", "notes.txt"},
            "Database.tomelydb-1000"},
        // The name matches regardless of case but sorts with number 0, since the
        // prefix is removed with its case.
        {"lower-case name", {"database.tomelydb-5", "Database.tomelydb-3"}, "Database.tomelydb-3"},
        {"lower-case name alone", {"database.tomelydb-5"}, "database.tomelydb-5"},
        {"the prefix alone counts", {"Database.tomelydb-"}, "Database.tomelydb-"},
        {"no checkpoint", {"Database.tomelydb", "Database.tomelydb-x1", "notes.txt"}, ""},
    };
    int index = 0;
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const QString folder = homePath(QStringLiteral("case%1").arg(index++));
        makeFolder(folder);
        for (const QString& file : testCase.files)
            writeFile(folder + QLatin1Char('/') + file, "x");
        const QString expected
            = *testCase.expected ? folder + QLatin1Char('/') + QLatin1String(testCase.expected) : QString();
        EXPECT_EQ(ZRLibraryCheckpoints::newestCheckpointDatabaseFromLibrary(folder), expected);
    }
    EXPECT_TRUE(
        ZRLibraryCheckpoints::newestCheckpointDatabaseFromLibrary(homePath(QStringLiteral("missing"))).isEmpty());
}

TEST_F(ZRLibraryCheckpointsTest, ANewerCompressedCheckpointIsExtractedOnce)
{
    TemporaryFolderOverride temporary(homePath(QStringLiteral("tmp")));
    writeFile(checkpoints + QStringLiteral("/Database.tomelydb-1000"), "older");
    writeCompressedCheckpoint(QStringLiteral("Database.tomelydb-2000"), "newer checkpoint");

    ZRError error;
    const QString path = ZRLibraryCheckpoints::databasePathAtLibraryPath(library, &error);

    EXPECT_TRUE(error.isNull()) << error.debugDescription().toStdString();
    EXPECT_EQ(path, checkpoints + QStringLiteral("/Database.tomelydb-2000"));
    EXPECT_EQ(readFile(path), QByteArray("newer checkpoint"));
    EXPECT_TRUE(QDir(homePath(QStringLiteral("tmp"))).isEmpty()) << "the extraction folder is left behind";

    // Once extracted, the archive is not opened again: a damaged one goes unnoticed.
    writeFile(compressed + QStringLiteral("/Database.tomelydb-2000"), "no longer an archive");
    EXPECT_EQ(ZRLibraryCheckpoints::databasePathAtLibraryPath(library, &error), path);
    EXPECT_TRUE(error.isNull());
}

TEST_F(ZRLibraryCheckpointsTest, AnExtractedCheckpointStaysBehindANewerPlainOne)
{
    writeFile(checkpoints + QStringLiteral("/Database.tomelydb-3000"), "newest");
    writeFile(checkpoints + QStringLiteral("/Database.tomelydb-2000"), "extracted before");
    writeCompressedCheckpoint(QStringLiteral("Database.tomelydb-2000"), "archive");
    EXPECT_EQ(ZRLibraryCheckpoints::databasePathAtLibraryPath(library),
        checkpoints + QStringLiteral("/Database.tomelydb-3000"));
}

TEST_F(ZRLibraryCheckpointsTest, ThePlainDatabaseServesOnlyWithoutCheckpoints)
{
    writeFile(library + QStringLiteral("/Database.tomelydb"), "plain");

    ZRError error;
    EXPECT_EQ(ZRLibraryCheckpoints::databasePathAtLibraryPath(library, &error),
        library + QStringLiteral("/Database.tomelydb"));
    EXPECT_TRUE(error.isNull());
    EXPECT_TRUE(QFileInfo(checkpoints).isDir());
    EXPECT_TRUE(QDir(checkpoints).isEmpty());

    writeFile(checkpoints + QStringLiteral("/Database.tomelydb-1"), "checkpoint");
    EXPECT_EQ(
        ZRLibraryCheckpoints::databasePathAtLibraryPath(library), checkpoints + QStringLiteral("/Database.tomelydb-1"));
}

TEST_F(ZRLibraryCheckpointsTest, AFolderWithoutADatabase)
{
    makeFolder(library);
    ZRError error;
    EXPECT_TRUE(ZRLibraryCheckpoints::databasePathAtLibraryPath(library, &error).isEmpty());
    EXPECT_EQ(error.domain(), ZRLibraryManagerErrorDomain);
    EXPECT_EQ(error.code(), 2);
    EXPECT_EQ(error.localizedDescription(),
        QStringLiteral("No database or checkpoints files found in library at path %1").arg(library));

    CapturedLog log;
    EXPECT_TRUE(ZRLibraryCheckpoints::databasePathAtLibraryPath(library).isEmpty());
    EXPECT_TRUE(
        log.contains(QStringLiteral("No database or checkpoints files found in library at path %1").arg(library)));

    // No folder at all: the checkpoint folder cannot be made in it.
    const QString missing = homePath(QStringLiteral("missing/Library.tomely3"));
    EXPECT_TRUE(ZRLibraryCheckpoints::databasePathAtLibraryPath(missing, &error).isEmpty());
    EXPECT_EQ(error.domain(), zr::ZRPOSIXErrorDomain);
    EXPECT_EQ(error.code(), ENOENT);
    EXPECT_FALSE(QFileInfo::exists(missing));

    error = ZRError();
    EXPECT_TRUE(ZRLibraryCheckpoints::databasePathAtLibraryPath({}, &error).isEmpty());
    EXPECT_TRUE(error.isNull());
}

TEST_F(ZRLibraryCheckpointsTest, AnUnusableCompressedCheckpointLeavesNoDatabasePath)
{
    TemporaryFolderOverride temporary(homePath(QStringLiteral("tmp")));
    struct Case {
        const char* name;
        std::function<void()> make;
        QString expectedDomain;
    };
    const Case cases[] = {
        {"damaged archive",
            [&] { writeFile(compressed + QStringLiteral("/Database.tomelydb-2000"), "not a zip archive"); },
            ZRZIPArchiveErrorDomain},
        // The member is not named like the archive, so there is nothing to move.
        {"member of another name",
            [&] {
                writeCompressedCheckpoint(
                    QStringLiteral("Database.tomelydb-2000"), "content", QStringLiteral("Database.tomelydb-1999"));
            },
            zr::ZRPOSIXErrorDomain},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        QDir(library).removeRecursively();
        writeFile(checkpoints + QStringLiteral("/Database.tomelydb-1000"), "older");
        writeFile(library + QStringLiteral("/Database.tomelydb"), "plain");
        testCase.make();

        ZRError error;
        EXPECT_TRUE(ZRLibraryCheckpoints::databasePathAtLibraryPath(library, &error).isEmpty());
        EXPECT_EQ(error.domain(), testCase.expectedDomain) << error.debugDescription().toStdString();
        EXPECT_EQ(QDir(checkpoints).entryList(QDir::Files), QStringList{QStringLiteral("Database.tomelydb-1000")});
        EXPECT_TRUE(QDir(homePath(QStringLiteral("tmp"))).isEmpty()) << "the extraction folder is left behind";
    }
}

TEST_F(ZRLibraryCheckpointsTest, FoldersOfTheSharedLibrary)
{
    EXPECT_TRUE(ZRLibraryCheckpoints::checkpointsDirectory().isEmpty());
    EXPECT_TRUE(ZRLibraryCheckpoints::currentSharedLibraryDBPath().isEmpty());

    makeFolder(library);
    ZRLibraryLocations::setSharedLibraryDBDirectoryPreference(library);
    EXPECT_EQ(ZRLibraryCheckpoints::checkpointsDirectory(), checkpoints);
    EXPECT_EQ(ZRLibraryCheckpoints::compressedCheckpointsDirectory(), compressed);
    EXPECT_FALSE(QFileInfo::exists(checkpoints)) << "asking for the path creates nothing";

    writeFile(checkpoints + QStringLiteral("/Database.tomelydb-7"), "checkpoint");
    EXPECT_EQ(ZRLibraryCheckpoints::currentSharedLibraryDBPath(), checkpoints + QStringLiteral("/Database.tomelydb-7"));
}

TEST_F(ZRLibraryCheckpointsTest, LatestCompressedCheckpoint)
{
    makeFolder(library);
    ZRLibraryLocations::setSharedLibraryDBDirectoryPreference(library);
    {
        CapturedLog log;
        EXPECT_TRUE(ZRLibraryCheckpoints::latestCompressedCheckpoint().isEmpty());
        EXPECT_TRUE(log.contains(
            QStringLiteral("Problem listing directory %1 to find latest compressed checkpoint: ").arg(compressed)));
    }

    for (const char* name : {"Tomely-Library.json", "Database.tomelydb-0", "Database.tomelydb--5", "notes"})
        writeFile(compressed + QLatin1Char('/') + QLatin1String(name), "x");
    EXPECT_TRUE(ZRLibraryCheckpoints::latestCompressedCheckpoint().isEmpty());

    for (const char* name : {"Database.tomelydb-10", "Database.tomelydb-30", "Database.tomelydb-20"})
        writeFile(compressed + QLatin1Char('/') + QLatin1String(name), "x");
    EXPECT_EQ(ZRLibraryCheckpoints::latestCompressedCheckpoint(), compressed + QStringLiteral("/Database.tomelydb-30"));
}

class ZRSyncSessionFolderTest : public ZRLibraryCheckpointsTest {
protected:
    QString sessions = zr::applicationSupportFolder() + QStringLiteral("/Tomely3/Sync_Sessions");

    void SetUp() override
    {
        writeFile(sessions + QStringLiteral("/old-session"), "1");
        writeFile(sessions + QStringLiteral("/middle-session/patch"), "2");
        writeFile(sessions + QStringLiteral("/newest-session"), "3");
        writeFile(sessions + QStringLiteral("/.hidden"), "4");
        setModificationDate(sessions + QStringLiteral("/old-session"), 1000);
        setModificationDate(sessions + QStringLiteral("/middle-session/patch"), 9000);
        setModificationDate(sessions + QStringLiteral("/middle-session"), 2000);
        setModificationDate(sessions + QStringLiteral("/newest-session"), 3000);
        setModificationDate(sessions + QStringLiteral("/.hidden"), 5000);
    }

    QStringList remaining() const
    {
        return QDir(sessions).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
};

TEST_F(ZRSyncSessionFolderTest, TheNewestEntryIsTheLatestSession)
{
    EXPECT_EQ(ZRLibraryCheckpoints::syncSessionDirectory(), sessions);
    EXPECT_EQ(ZRLibraryCheckpoints::latestSyncSessionPath(), sessions + QStringLiteral("/newest-session"));

    QDir(sessions).removeRecursively();
    EXPECT_TRUE(ZRLibraryCheckpoints::latestSyncSessionPath().isEmpty());
}

TEST_F(ZRSyncSessionFolderTest, CleaningKeepsTheNewestUntilItIsTheLastOne)
{
    ZRError error;
    ASSERT_TRUE(ZRLibraryCheckpoints::cleanSyncSessionDirectoryRemovingLatest(true, &error))
        << error.debugDescription().toStdString();
    EXPECT_EQ(remaining(), (QStringList{QStringLiteral(".hidden"), QStringLiteral("newest-session")}));

    ASSERT_TRUE(ZRLibraryCheckpoints::cleanSyncSessionDirectoryRemovingLatest(false, &error));
    EXPECT_EQ(remaining(), (QStringList{QStringLiteral(".hidden"), QStringLiteral("newest-session")}));

    ASSERT_TRUE(ZRLibraryCheckpoints::cleanSyncSessionDirectoryRemovingLatest(true, &error));
    EXPECT_EQ(remaining(), QStringList{QStringLiteral(".hidden")});

    EXPECT_TRUE(ZRLibraryCheckpoints::cleanSyncSessionDirectoryRemovingLatest(true, &error));
}

TEST_F(ZRSyncSessionFolderTest, CleaningAMissingFolderFails)
{
    QDir(sessions).removeRecursively();
    ZRError error;
    EXPECT_FALSE(ZRLibraryCheckpoints::cleanSyncSessionDirectoryRemovingLatest(false, &error));
    EXPECT_EQ(error.domain(), zr::ZRPOSIXErrorDomain);
    EXPECT_EQ(error.code(), ENOENT);
}

TEST_F(ZRSyncSessionFolderTest, AnEntryThatCannotBeRemovedStopsTheCleaning)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the super-user";
    QFile::setPermissions(sessions + QStringLiteral("/middle-session"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    ZRError error;
    EXPECT_FALSE(ZRLibraryCheckpoints::cleanSyncSessionDirectoryRemovingLatest(false, &error));
    EXPECT_FALSE(error.isNull());
    EXPECT_TRUE(remaining().contains(QStringLiteral("middle-session")));
    QFile::setPermissions(sessions + QStringLiteral("/middle-session"),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace
