/*
 * Runs library verification end to end and checks what becomes of the library file: a tool dumps
 * it, the dump is loaded into a new file, that file is compared with the library and moved into
 * its place, and the library is then opened and its records are checked. A Recorder collects
 * status, progress and hook events in order, while inodes and digests taken before and after show
 * whether the file was replaced or changed. Stub shell scripts stand in for the sqlite3 tool to
 * make a dump lose rows or hang. Further tests call the comparison and the replacement directly on
 * small databases, and the last one checks the report of a file repair. The default coordinator is
 * shared state, so a test that reads the file after a successful run closes the library first.
 */
#include "ZRFoundation/storage/library/ZRLibraryVerificationService.h"

#include "ZRFoundation/storage/library/ZRFileMetadataConsistencyReport.h"
#include "platform/core/ZRExceptions.h"
#include "tests/storage/library/VerificationTestSupport.h"

#include <QRegularExpression>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <type_traits>

using namespace zr::test::verification;

namespace {

const QString verifyingStatus = QStringLiteral("status: Verifying library...");
const QString repairingStatus = QStringLiteral("status: Repairing database...");
// The record phases that follow the reopening, in order.
const QStringList recordStatuses = {QStringLiteral("status: Verifying publications..."),
    QStringLiteral("status: Verifying bundles..."), QStringLiteral("status: Verifying authors..."),
    QStringLiteral("status: Verifying PDFs..."), QStringLiteral("status: Verifying PDF missing status...")};

// Keeps the status events in their order and drops the rest, so {"status: A", "progress: 0",
// "hook"} gives {"status: A"}. The number of progress events then has no effect on a comparison.
QStringList statusesOf(const QStringList& events)
{
    return events.filter(QRegularExpression(QStringLiteral("^status: ")));
}
// Has no "status: " prefix because it is compared with lastStatus(), which gives the bare text.
// Where it is looked up in events() the prefix has to be added.
const QString repairFailedStatus = QStringLiteral("Database repair failed");
// The escaped underscores match only themselves; a bare underscore in LIKE matches any single
// character.
const QString extraRowsQuery
    = QStringLiteral("SELECT count(*) FROM Metadata WHERE key LIKE 'verification\\_key\\_%' ESCAPE '\\'");
// The schema table also lists indexes, views and triggers, hence the filter on the type.
const QString tableCountQuery = QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE type = 'table'");

// Dumps the library without the rows of its Metadata table, as a dump that
// met damage early would.
const QByteArray toolDroppingMetadataRows
    = QByteArrayLiteral("if [ \"$2\" = \".dump\" ]; then\n"
                        "  /usr/bin/sqlite3 \"$1\" .dump | grep -v '^INSERT INTO \"\\{0,1\\}Metadata\"\\{0,1\\} '\n"
                        "else\n"
                        "  exec /usr/bin/sqlite3 \"$1\"\n"
                        "fi\n");

// A dump that never ends.
const QByteArray toolThatHangs = QByteArrayLiteral("if [ \"$2\" = \".dump\" ]; then\n"
                                                   "  exec sleep 60\n"
                                                   "fi\n"
                                                   "exec /usr/bin/sqlite3 \"$1\"\n");

QStringList tomelydbFilesIn(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*.tomelydb")}, QDir::Files);
}

// The verification ended with the status, ran the hook once, and left the
// library file with the content it had and closed.
void expectFailureLeavingLibraryAsItWas(
    const Recorder& recorder, const QString& status, const QString& path, const QByteArray& digestBefore)
{
    EXPECT_EQ(recorder.lastStatus(), status);
    EXPECT_EQ(recorder.hookCalls(), 1);
    // A digest shows a change of content that the inode would miss, such as a write into the same
    // file.
    EXPECT_EQ(fileDigest(path), digestBefore);
    EXPECT_FALSE(ZRLibraryStoreCoordinator::defaultCoordinator()->isDatabaseOpen());
}

} // namespace

// --- The verification proper

TEST_F(VerificationTest, ASoundRebuildReplacesTheLibraryFileAndOpensIt)
{
    const QString path = databasePath();
    // Moving another file to the path brings a new inode, while writing into the existing file
    // keeps the old one. Comparing inodes therefore tells a replacement from a change in place.
    const ino_t before = inodeOf(path);
    // The rows have to be there beforehand, or finding the same count after the rebuild would
    // prove nothing.
    ASSERT_EQ(countOf(path, extraRowsQuery), extraMetadataRows);
    const int tables = countOf(path, tableCountQuery);

    Recorder recorder;
    recorder.verify();

    // Only the opening events are compared one by one. After them the statuses alone count, so the
    // test does not depend on how often the record phases report progress.
    EXPECT_EQ(
        recorder.events().mid(0, 3), QStringList({verifyingStatus, QStringLiteral("progress: 0"), repairingStatus}));
    // Then the records of the reopened library are checked.
    EXPECT_EQ(statusesOf(recorder.events()), QStringList({verifyingStatus, repairingStatus}) + recordStatuses);
    EXPECT_NE(inodeOf(path), before) << "the rebuilt file took the library's place";
    const auto library = ZRLibraryStoreCoordinator::defaultCoordinator();
    EXPECT_TRUE(library->isDatabaseOpen());
    EXPECT_EQ(library->databasePath(), path);
    // A successful verification leaves the library open. It is closed before the file is counted
    // by its path and its folder is listed, since an open connection can keep write-ahead-log
    // files beside it.
    library->closeDatabase();
    EXPECT_EQ(countOf(path, extraRowsQuery), extraMetadataRows);
    EXPECT_EQ(countOf(path, tableCountQuery), tables);
    EXPECT_TRUE(temporaryLeftovers().isEmpty()) << temporaryLeftovers().join(QLatin1Char(' ')).toStdString();
    // Hidden files are listed too, so that a staging copy under a dot name would also be found.
    const QStringList besideLibrary = QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_TRUE(besideLibrary.filter(QStringLiteral("verified")).isEmpty())
        << besideLibrary.join(QLatin1Char(' ')).toStdString();
}

TEST_F(VerificationTest, AFailingDumpLeavesTheLibraryUntouchedAndClosed)
{
    const QString path = databasePath();
    const QByteArray digest = fileDigest(path);
    // There is no tool at this path, so the dump cannot even start. Unlike a dump that runs out of
    // time, this ends the verification: the library is not opened as it is.
    ZRRoundTripDump::setDefaultToolPath(homePath(QStringLiteral("no-such-tool/sqlite3")));

    Recorder recorder;
    recorder.verify();

    expectFailureLeavingLibraryAsItWas(recorder, repairFailedStatus, path, digest);
    EXPECT_TRUE(temporaryLeftovers().isEmpty()) << temporaryLeftovers().join(QLatin1Char(' ')).toStdString();
}

TEST_F(VerificationTest, ARebuildHoldingFewerRowsIsRefusedAndKeptInTheTemporaryFolder)
{
    const QString path = databasePath();
    const QByteArray digest = fileDigest(path);
    // The exit status of the stub's pipeline is that of grep, which is 0 as long as other lines
    // pass. The tool thus reports success, and only the comparison of the rebuilt file with the
    // library can reveal the loss.
    ZRRoundTripDump::setDefaultToolPath(writeTool(QStringLiteral("dropping-sqlite3"), toolDroppingMetadataRows));

    Recorder recorder;
    recorder.verify();

    expectFailureLeavingLibraryAsItWas(recorder, repairFailedStatus, path, digest);
    const QStringList kept = tomelydbFilesIn(temporaryFolder());
    ASSERT_EQ(kept.size(), 1) << temporaryLeftovers().join(QLatin1Char(' ')).toStdString();
    const QString rebuilt = QDir(temporaryFolder()).filePath(kept.first());
    // rowCount gives -1 for a table that does not exist. A 0 here means that Metadata was created
    // but is empty, and anything above -1 in the next check means that Publication is there, with
    // or without rows.
    EXPECT_EQ(rowCount(rebuilt, QStringLiteral("Metadata")), 0) << "the tool dropped the rows";
    EXPECT_GT(rowCount(rebuilt, QStringLiteral("Publication")), -1) << "and loaded the rest";
}

TEST_F(VerificationTest, ADumpThatRunsOutOfTimeLeavesTheFileAsItIsAndOpensIt)
{
    const QString path = databasePath();
    const ino_t before = inodeOf(path);
    // The stub uses exec for the sleep, so the sleep takes over the process that was started, and
    // ending that process leaves no child running.
    ZRRoundTripDump::setDefaultToolPath(writeTool(QStringLiteral("hanging-sqlite3"), toolThatHangs));
    // Half a second against a sleep of 60 makes sure that the time limit ends the dump, not the
    // tool.
    ZRLibraryVerificationService::setRoundTripDumpTimeout(0.5);

    Recorder recorder;
    recorder.verify();

    // Running out of time does not count as a failure. The statuses are the same as after a
    // successful rebuild, so the unchanged inode below is what tells the two outcomes apart.
    EXPECT_EQ(recorder.hookCalls(), 0);
    // The file as it was is opened and its records checked.
    EXPECT_EQ(statusesOf(recorder.events()), QStringList({verifyingStatus, repairingStatus}) + recordStatuses);
    const auto library = ZRLibraryStoreCoordinator::defaultCoordinator();
    EXPECT_TRUE(library->isDatabaseOpen());
    library->closeDatabase();
    EXPECT_EQ(inodeOf(path), before);
    EXPECT_EQ(countOf(path, extraRowsQuery), extraMetadataRows);
    EXPECT_TRUE(tomelydbFilesIn(temporaryFolder()).isEmpty()) << "the half-loaded copy is gone";
}

TEST_F(VerificationTest, AnOpenLibraryIsNotReplacedUnderItsConnection)
{
    const QString path = databasePath();
    const auto library = ZRLibraryStoreCoordinator::defaultCoordinator();
    ZRError error;
    // The library is open before the verification starts. If the file were replaced now, this
    // connection would go on working on the old file, which no longer has a name in the folder.
    ASSERT_TRUE(library->openDatabaseWithError(&error)) << error.debugDescription().toStdString();
    const ino_t before = inodeOf(path);

    Recorder recorder;
    recorder.verify();

    // The shared failure check does not fit here because it expects a closed database, whereas
    // this connection has to stay open.
    EXPECT_EQ(recorder.lastStatus(), repairFailedStatus);
    EXPECT_EQ(recorder.hookCalls(), 1);
    EXPECT_EQ(inodeOf(path), before);
    EXPECT_TRUE(library->isDatabaseOpen()) << "the host's connection is left alone";
    EXPECT_TRUE(tomelydbFilesIn(temporaryFolder()).isEmpty());
}

TEST_F(VerificationTest, AMissingLibraryFileFailsWithoutMakingOne)
{
    const QString path = databasePath();
    ASSERT_TRUE(QFile::remove(path));

    Recorder recorder;
    recorder.verify();

    EXPECT_EQ(recorder.lastStatus(), repairFailedStatus);
    EXPECT_EQ(recorder.hookCalls(), 1);
    // SQLite by default creates a file that it is asked to open, so a verification that opened the
    // path without looking first would leave an empty library here.
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(VerificationTest, ARebuildThatCannotBeMovedInPlaceIsKeptAndTheLibraryStays)
{
    const QString path = databasePath();
    // Reading a file in write-ahead-log mode makes files beside it, which a
    // locked folder refuses before anything is moved.
    runSQL(path, QStringLiteral("PRAGMA journal_mode = DELETE;"));
    // Taken after the change of journal mode, which rewrites part of the file's header and would
    // otherwise look like a change made by the verification.
    const QByteArray digest = fileDigest(path);
    const ImmutableFolder locked(QFileInfo(path).path());
    // Without a working lock the move would succeed and the expectations below would not apply.
    if (!locked.effective())
        GTEST_SKIP() << "the file system cannot lock a folder";

    Recorder recorder;
    recorder.verify();

    // A move that fails has a status of its own, so it can be told from a rebuild that failed or
    // was refused.
    expectFailureLeavingLibraryAsItWas(recorder, QStringLiteral("Repaired database could not be moved"), path, digest);
    const QStringList kept = tomelydbFilesIn(temporaryFolder());
    ASSERT_EQ(kept.size(), 1);
    // Unlike the kept file of a refused rebuild, this one is complete and still holds the extra
    // rows.
    EXPECT_EQ(countOf(QDir(temporaryFolder()).filePath(kept.first()), extraRowsQuery), extraMetadataRows);
}

TEST_F(VerificationTest, AFailedOpeningAfterTheRebuildRunsTheHook)
{
    const QString path = databasePath();
    const ino_t before = inodeOf(path);
    // The validator refuses the opening, not the rebuild. The new inode below shows that the file
    // has already been replaced when the opening fails.
    ZRLibraryStoreCoordinator::setDirectoryPermissionValidator([](const QString&, ZRError* error) {
        zrSetError(error, ZRError(QStringLiteral("Test"), 1, QStringLiteral("refused")));
        return false;
    });

    Recorder recorder;
    recorder.verify();

    EXPECT_EQ(recorder.hookCalls(), 1);
    // No repair failure status follows the hook here, whereas after a failed repair the status is
    // the last event.
    EXPECT_EQ(recorder.events().last(), QStringLiteral("hook"));
    EXPECT_NE(inodeOf(path), before) << "the rebuilt file is in place";
    EXPECT_FALSE(ZRLibraryStoreCoordinator::defaultCoordinator()->isDatabaseOpen());
}

TEST_F(VerificationTest, TheHookRunsOnTheMainThreadAndIsWaitedFor)
{
    ZRRoundTripDump::setDefaultToolPath(homePath(QStringLiteral("no-such-tool/sqlite3")));
    Recorder recorder;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        recorder.verify();
        done = true;
    });
    // The main loop has to run before the join. The worker waits for the hook and the hook needs
    // this thread, so joining first would block both for good.
    const bool finished = zr::test::runMainLoopUntil([&] { return done.load(); }, std::chrono::seconds(60));
    worker.join();
    // Checked only after the join, because a fatal assertion leaves the test at once, and
    // destroying a thread that is still joinable terminates the program.
    ASSERT_TRUE(finished);

    EXPECT_TRUE(recorder.hookRanOnMainThread());
    const QStringList events = recorder.events();
    ASSERT_GE(events.size(), 2);
    // This order shows the waiting: the final status is reported only after the hook has returned
    // its event.
    EXPECT_EQ(events.mid(events.size() - 2),
        QStringList({QStringLiteral("hook"), QStringLiteral("status: ") + repairFailedStatus}));
}

TEST_F(VerificationTest, BothHandlersAreRequired)
{
    const QByteArray digest = fileDigest(databasePath());
    Recorder recorder;
    // Each call leaves out one handler and passes a valid other one, so each argument is tested by
    // itself. The exception has to come before the first event and before the file is touched.
    EXPECT_THROW(ZRLibraryVerificationService::verifyWithProgressUpdatedHandler({}, recorder.statusHandler()),
        ZRInvalidArgumentException);
    EXPECT_THROW(ZRLibraryVerificationService::verifyWithProgressUpdatedHandler(recorder.progressHandler(), {}),
        ZRInvalidArgumentException);
    EXPECT_TRUE(recorder.events().isEmpty());
    EXPECT_EQ(fileDigest(databasePath()), digest);
}

// --- Checking and replacing a rebuilt file

class RebuiltFileTest : public ::testing::Test {
protected:
    // An empty name gives the folder itself, which the replacement test uses to list what is left
    // in it.
    static QString path(const QString& name) { return homePath(QStringLiteral("files/") + name); }

    // Two tables with 3 and 2 rows.
    static void makeDatabase(const QString& file)
    {
        runSQL(file,
            QStringLiteral("CREATE TABLE Publication (ROWID INTEGER PRIMARY KEY, uuid TEXT);"
                           "CREATE TABLE Author (ROWID INTEGER PRIMARY KEY, uuid TEXT);"
                           "INSERT INTO Publication (uuid) VALUES ('P1'), ('P2'), ('P3');"
                           "INSERT INTO Author (uuid) VALUES ('A1'), ('A2');"));
    }
};

TEST_F(RebuiltFileTest, ARebuiltFileReplacesTheLibraryOnlyWhenSoundAndComplete)
{
    struct Case {
        const char* name;
        QString changeToRebuilt; // SQL run on a copy of the library, or "damage"
        QString changeToLibrary;
        bool accepted;
    };
    // The copy may have more rows in a table but not fewer: 2 authors growing to 3 is accepted, 3
    // publications shrinking to 2 is refused. An unreadable library is refused as well, since
    // there is nothing to compare the copy with.
    const Case cases[] = {
        {"an identical copy", {}, {}, true},
        {"a copy with more rows", QStringLiteral("INSERT INTO Author (uuid) VALUES ('A3');"), {}, true},
        {"a table lost a row", QStringLiteral("DELETE FROM Publication WHERE uuid = 'P2';"), {}, false},
        {"a table lost all rows", QStringLiteral("DELETE FROM Author;"), {}, false},
        {"a table is missing", QStringLiteral("DROP TABLE Author;"), {}, false},
        {"the copy is no database", QStringLiteral("damage"), {}, false},
        {"the library is no database", {}, QStringLiteral("damage"), false},
    };
    int index = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const QString library = path(QStringLiteral("library-%1.tomelydb").arg(index));
        // The index is raised only here, so both files of a case share a number, such as library-0
        // and rebuilt-0, and the next case starts on fresh names.
        const QString rebuilt = path(QStringLiteral("rebuilt-%1.tomelydb").arg(index++));
        makeDatabase(library);
        makeDatabase(rebuilt);
        for (const auto& [file, change] :
            {std::pair{rebuilt, test.changeToRebuilt}, std::pair{library, test.changeToLibrary}}) {
            // The filler does not begin with the header of an SQLite file, so SQLite will not read
            // it as a database.
            if (change == QLatin1String("damage"))
                writeFile(file, QByteArray(8192, '\x33'));
            else if (!change.isEmpty())
                runSQL(file, change);
        }
        QString reason;
        EXPECT_EQ(
            ZRLibraryVerificationService::rebuiltDatabaseCanReplaceDatabase(library, rebuilt, &reason), test.accepted)
            << reason.toStdString();
        // The reason has to agree with the result in both directions: a text with each refusal,
        // none with an acceptance.
        EXPECT_EQ(reason.isEmpty(), test.accepted) << "a refusal says why";
    }
}

TEST_F(RebuiltFileTest, ReplacingPutsTheCopyInPlaceAndDropsTheOldFilesCompanions)
{
    const QString library = path(QStringLiteral("Database.tomelydb"));
    // The copy lies in a subfolder, and the listing at the end takes files only, so it shows just
    // what the replacement leaves beside the library.
    const QString rebuilt = path(QStringLiteral("tmp/rebuilt.tomelydb"));
    runSQL(library, QStringLiteral("CREATE TABLE Old (x); INSERT INTO Old VALUES (1);"));
    makeDatabase(rebuilt);
    // What a crashed session of the old file leaves; played into the new
    // file they would damage it.
    for (const char* suffix : {"-wal", "-journal", "-shm"})
        writeFile(library + QLatin1String(suffix), QByteArray(4096, '\x11'));

    ZRError error;
    ASSERT_TRUE(ZRLibraryVerificationService::replaceDatabase(library, rebuilt, &error))
        << error.debugDescription().toStdString();

    EXPECT_EQ(rowCount(library, QStringLiteral("Publication")), 3);
    // The -1 means that the table is gone: the old content was replaced, not merged with the new.
    EXPECT_EQ(rowCount(library, QStringLiteral("Old")), -1);
    for (const char* suffix : {"-wal", "-journal", "-shm"})
        EXPECT_FALSE(QFile::exists(library + QLatin1String(suffix))) << suffix;
    EXPECT_FALSE(QFile::exists(rebuilt));
    EXPECT_EQ(QDir(path(QString())).entryList(QDir::Files | QDir::Hidden),
        QStringList({QStringLiteral("Database.tomelydb")}));
}

TEST_F(RebuiltFileTest, AFailedReplacementLeavesEverythingAsItWas)
{
    const QString folder = path(QStringLiteral("locked"));
    const QString library = QDir(folder).filePath(QStringLiteral("Database.tomelydb"));
    const QString rebuilt = path(QStringLiteral("rebuilt.tomelydb"));
    runSQL(library, QStringLiteral("CREATE TABLE Old (x); INSERT INTO Old VALUES (1);"));
    writeFile(library + QStringLiteral("-wal"), QByteArray(4096, '\x11'));
    makeDatabase(rebuilt);
    const QByteArray libraryDigest = fileDigest(library);
    const QByteArray logDigest = fileDigest(library + QStringLiteral("-wal"));
    // The listing would reveal a backup or staging file left behind, while the digests reveal a
    // changed file under an unchanged name.
    const QStringList before = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    // Locked only now, because the files above could not be created in a locked folder.
    const ImmutableFolder locked(folder);
    if (!locked.effective())
        GTEST_SKIP() << "the file system cannot lock a folder";

    ZRError error;
    EXPECT_FALSE(ZRLibraryVerificationService::replaceDatabase(library, rebuilt, &error));
    EXPECT_FALSE(error.isNull());
    EXPECT_EQ(fileDigest(library), libraryDigest);
    // The log has to outlive a failed replacement. It can hold committed transactions that are not
    // yet in the main file, so dropping it before the move has succeeded could lose data.
    EXPECT_EQ(fileDigest(library + QStringLiteral("-wal")), logDigest);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), before);
    EXPECT_EQ(rowCount(rebuilt, QStringLiteral("Publication")), 3) << "the rebuilt file is kept";
}

// --- The report of a file repair

namespace {

// The last two fields are derived from the path, so nodes with different paths differ there too:
// "/lib/b.pdf" gives "md5-/lib/b.pdf" and "fp-/lib/b.pdf".
ZRFileMetadataConsistencyReport::FileNode node(const QString& path, const QString& localUID = {})
{
    return {path, localUID, QStringLiteral("md5-") + path, QStringLiteral("fp-") + path};
}

ZRFileMetadataConsistencyReport::FilesByPath filesOf(
    std::initializer_list<ZRFileMetadataConsistencyReport::FileNode> nodes)
{
    // The key is the node's name, which node() sets to the full path. A second node with the same
    // path would replace the first.
    ZRFileMetadataConsistencyReport::FilesByPath files;
    for (const auto& file : nodes)
        files.insert(file.name, file);
    return files;
}

} // namespace

TEST(FileMetadataConsistencyReport, CountsAndSetsCountAFileRecoveredBothWaysOnce)
{
    const auto a = node(QStringLiteral("/lib/a.pdf"), QStringLiteral("P-A"));
    const auto b = node(QStringLiteral("/lib/b.pdf"));
    const auto c = node(QStringLiteral("/lib/c.pdf"));
    const auto d = node(QStringLiteral("/lib/d.pdf"));
    struct Case {
        const char* name;
        ZRFileMetadataConsistencyReport::FilesByPath multiple;
        ZRFileMetadataConsistencyReport::FilesByPath orphaned;
        ZRFileMetadataConsistencyReport::FilesByPath unrecoverable;
        qsizetype recoveredCount;
        QSet<ZRFileMetadataConsistencyReport::FileNode> recovered;
        qsizetype unrecoverableCount;
    };
    // In the third case b is in two of the dictionaries, which makes three entries but only two
    // recovered files. The count has to follow the union of the two, not the sum of their sizes.
    const Case cases[] = {
        {"nothing", {}, {}, {}, 0, {}, 0},
        {"distinct files", filesOf({a}), filesOf({b}), filesOf({c, d}), 2, {a, b}, 2},
        {"one file recovered both ways", filesOf({a, b}), filesOf({b}), {}, 2, {a, b}, 0},
        {"only orphans", {}, filesOf({b, c}), filesOf({d}), 2, {b, c}, 1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const ZRFileMetadataConsistencyReport report(test.multiple, test.orphaned, test.unrecoverable);
        EXPECT_EQ(report.recoveredFileCount(), test.recoveredCount);
        EXPECT_EQ(report.recoveredFiles(), test.recovered);
        EXPECT_EQ(report.unrecoverableFileCount(), test.unrecoverableCount);
        // Kept in a variable because the set is built from a pair of iterators, and two separate
        // calls of values() would give iterators into two different lists.
        const auto unrecoverable = test.unrecoverable.values();
        EXPECT_EQ(report.unrecoverableFiles(),
            QSet<ZRFileMetadataConsistencyReport::FileNode>(unrecoverable.cbegin(), unrecoverable.cend()));
        // The dictionaries come back as they were passed in, so a file recovered both ways stays
        // in both.
        EXPECT_EQ(report.recoveredFilesMatchingMultiplePDFs(), test.multiple);
        EXPECT_EQ(report.recoveredOrphanedFiles(), test.orphaned);
        EXPECT_EQ(report.unrecoverableOrphanedFiles(), test.unrecoverable);
    }
}

// Only the three dictionaries make a report.
static_assert(!std::is_default_constructible_v<ZRFileMetadataConsistencyReport>);
