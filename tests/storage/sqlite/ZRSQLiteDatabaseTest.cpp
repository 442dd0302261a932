#include "ZRFoundation/storage/sqlite/ZRSQLiteDatabase.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteExceptions.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteResultSet.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteStatement.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "platform/core/ZRError.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "tests/storage/StorageTestSupport.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace zr::test::storage;

namespace {

TEST(ZRSQLiteDatabase, OpeningInAMissingFolderFailsAndStaysClosed)
{
    CapturedLog log;
    // SQLite creates a missing file but not a missing folder, so the open fails with its code 14,
    // SQLITE_CANTOPEN, which the log line quotes.
    auto database = ZRSQLiteDatabase::databaseWithPath(databasePath(QStringLiteral("missing/folder/x.db")));
    EXPECT_FALSE(database->open());
    EXPECT_FALSE(database->isOpen());
    EXPECT_EQ(database->databaseHandle(), nullptr);
    EXPECT_TRUE(log.contains(QStringLiteral("Error opening database: 14")));
}

TEST(ZRSQLiteDatabase, ClosingANeverOpenedConnectionSucceeds)
{
    // databaseWithPath gives a connection that is not yet open, so this close has no handle to
    // release and still counts as a success.
    auto database = ZRSQLiteDatabase::databaseWithPath(databasePath());
    EXPECT_TRUE(database->close());
    EXPECT_FALSE(database->isOpen());
}

TEST(ZRSQLiteDatabase, OpensInTheGivenJournalModeWithItsPageCache)
{
    auto wal = openDatabase(databasePath(QStringLiteral("wal.db")), ZRSQLiteJournalModeWAL);
    EXPECT_EQ(wal->journalMode(), QStringLiteral("wal"));
    EXPECT_EQ(wal->encoding(), QStringLiteral("UTF-8"));
    // Opening applies the recommended size, with the same floor of 1000 pages that setCacheSize
    // keeps.
    EXPECT_EQ(wal->cacheSize(), qMax<quint64>(ZRSQLiteDatabase::recommendedCacheSize(), 1000));
    auto deleting = openDatabase(databasePath(QStringLiteral("delete.db")), ZRSQLiteJournalModeDelete);
    EXPECT_EQ(deleting->journalMode(), QStringLiteral("delete"));
}

TEST(ZRSQLiteDatabase, CacheSizeIsAtLeastAThousandPages)
{
    auto database = openDatabase();
    // A request below the floor succeeds but is raised: 500 becomes 1000, while 4321 is stored as
    // given.
    EXPECT_TRUE(database->setCacheSize(500));
    EXPECT_EQ(database->cacheSize(), 1000u);
    EXPECT_TRUE(database->setCacheSize(4321));
    EXPECT_EQ(database->cacheSize(), 4321u);
}

// Physical memory in bytes and the page count expected for it.
struct MemoryCase {
    quint64 bytes;
    quint64 pages;
};

class RecommendedCacheSize : public ::testing::TestWithParam<MemoryCase> { };

TEST_P(RecommendedCacheSize, GivesTwoThousandPagesPerFiveHundredMebibytes)
{
    EXPECT_EQ(ZRSQLiteDatabase::recommendedCacheSizeForPhysicalMemory(GetParam().bytes), GetParam().pages);
}

// One step is 500 MiB, or 524288000 bytes, and only whole steps count, with at least one.
// 524287999 is a byte short yet still gives 2000, 1048576000 is two steps and gives 4000, and 8
// GiB is about 16.4 steps, so 16 * 2000 = 32000.
INSTANTIATE_TEST_SUITE_P(Memory, RecommendedCacheSize,
    ::testing::Values(MemoryCase{300ull * 1024 * 1024, 2000}, MemoryCase{524287999ull, 2000},
        MemoryCase{524288000ull, 2000}, MemoryCase{1048576000ull, 4000}, MemoryCase{8ull * 1024 * 1024 * 1024, 32000}));

struct ModeCase {
    int mode;
};

class PragmaModes : public ::testing::TestWithParam<ModeCase> { };

TEST_P(PragmaModes, SynchronousAndAutoVacuumModesReadBackAsSet)
{
    auto database = openDatabase(databasePath(), ZRSQLiteJournalModeDelete);
    EXPECT_TRUE(database->setSynchronousMode(GetParam().mode));
    EXPECT_EQ(database->synchronousMode(), GetParam().mode);
    // Auto-vacuum can only change before the first table exists.
    EXPECT_TRUE(database->setAutoVacuumMode(GetParam().mode));
    EXPECT_EQ(database->autoVacuumMode(), GetParam().mode);
}

INSTANTIATE_TEST_SUITE_P(Modes, PragmaModes, ::testing::Values(ModeCase{0}, ModeCase{1}, ModeCase{2}));

TEST(ZRSQLiteDatabase, ModesOutsideTheirRangeAreProgrammingErrors)
{
    auto database = openDatabase();
    // 3 and -1 lie just outside the two ends of the range 0 to 2. A bad mode throws rather than
    // returning false, unlike a bad page size.
    EXPECT_THROW(database->setSynchronousMode(3), ZRInvalidSynchronousModeException);
    EXPECT_THROW(database->setAutoVacuumMode(-1), ZRInvalidAutovacuumModeException);
    try {
        database->setSynchronousMode(7);
    } catch (const ZRInvalidSynchronousModeException& exception) {
        // The reason carries the rejected number, so a caller's mistake can be read from the
        // exception alone.
        EXPECT_EQ(exception.reason(), QStringLiteral("Invalid synchronous mode: 7"));
    }
}

TEST(ZRSQLiteDatabase, PageSizesAndIntegrity)
{
    auto database = openDatabase(databasePath(), ZRSQLiteJournalModeDelete);
    // Set while the database has no tables; SQLite does not change the page size of a filled
    // database without rebuilding it.
    EXPECT_TRUE(database->setPageSize(8192));
    EXPECT_EQ(database->pageSize(), 8192u);
    CapturedLog log;
    // SQLite ignores a page size that is not a power of two between 512 and 65536. The failure
    // message names both the requested size and the 8192 still in force.
    EXPECT_FALSE(database->setPageSize(1000)) << "not a power of two";
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to set Page Size to: 1000 (current: 8192)")));
    EXPECT_TRUE(database->checkIntegrity());
    EXPECT_EQ(ZRSQLiteDatabase::systemPageSize(), quint64(getpagesize()));
}

TEST(ZRSQLiteDatabase, VacuumInsideATransactionRunsNothing)
{
    auto database = openDatabase();
    ASSERT_TRUE(database->executeSQL(QStringLiteral("CREATE TABLE t (a)")));
    ASSERT_TRUE(database->beginImmediateTransaction());
    // SQLite cannot vacuum inside a transaction. The refusal must leave the transaction open, so
    // that the commit below still has something to end.
    EXPECT_FALSE(database->vacuum());
    EXPECT_TRUE(database->isInTransaction());
    ASSERT_TRUE(database->commitTransaction());
    EXPECT_TRUE(database->vacuum());
}

TEST(ZRSQLiteDatabase, TransactionsCommitAndRollBack)
{
    auto database = openDatabase();
    ASSERT_TRUE(database->executeSQL(QStringLiteral("CREATE TABLE t (a)")));
    ASSERT_TRUE(database->beginDeferredTransaction());
    EXPECT_TRUE(database->isInTransaction());
    ASSERT_TRUE(database->executeSQL(QStringLiteral("INSERT INTO t VALUES (1)")));
    ASSERT_TRUE(database->rollbackTransaction());
    EXPECT_FALSE(database->isInTransaction());
    // The inserted row went with the rollback; the table stays, because it was created before the
    // transaction began.
    EXPECT_EQ(*database->countForTable(QStringLiteral("t"), QString(), {}), 0);

    ASSERT_TRUE(database->beginExclusiveTransaction());
    ASSERT_TRUE(database->executeSQL(QStringLiteral("INSERT INTO t VALUES (1)")));
    ASSERT_TRUE(database->commitTransaction());
    EXPECT_FALSE(database->isInTransaction());
    EXPECT_EQ(*database->countForTable(QStringLiteral("t"), QString(), {}), 1);
}

TEST(ZRSQLiteDatabase, ACoordinatorAskingForImmediateTransactionsGetsThem)
{
    const QString path = databasePath();
    // The coordinator holds the setting that beginTransaction consults when it chooses between a
    // deferred and an immediate transaction.
    auto coordinator = std::make_shared<ZRPersistentStoreCoordinator>();
    auto database = ZRSQLiteDatabase::create(path, coordinator);
    ASSERT_TRUE(database->openUsingJournalMode(ZRSQLiteJournalModeWAL));
    ASSERT_TRUE(database->executeSQL(QStringLiteral("CREATE TABLE t (a)")));
    // A second connection to the same file is needed, because SQLite's write lock works between
    // connections.
    auto other = openDatabase(path);

    // A deferred transaction takes no lock before its first write; an
    // immediate one locks out other writers at once.
    ASSERT_TRUE(database->beginTransaction());
    // Short timeouts make a refused write come back quickly instead of being retried for long.
    other->setBusyRetryTimeout(1);
    other->setBusyTimeout(0);
    EXPECT_TRUE(other->executeSQL(QStringLiteral("INSERT INTO t VALUES (1)")));
    ASSERT_TRUE(database->commitTransaction());

    // Changed while the connection is already open: the setting takes effect at the next
    // beginTransaction, with no need to reopen.
    coordinator->setImmediateTransactions(true);
    ASSERT_TRUE(database->beginTransaction());
    ZRError error;
    // The immediate transaction already holds the write lock although it has written nothing, so
    // the other connection gets a busy error.
    EXPECT_FALSE(other->executeSQL(QStringLiteral("INSERT INTO t VALUES (2)"), {}, nullptr, &error));
    EXPECT_EQ(error.code(), ZRSQLiteDatabaseErrorBusy);
    ASSERT_TRUE(database->commitTransaction());
}

TEST(ZRSQLiteDatabase, ASecondTransactionWaitsForTheFirstToEnd)
{
    auto database = openDatabase();
    ASSERT_TRUE(database->executeSQL(QStringLiteral("CREATE TABLE t (a)")));
    // Takes the connection's single transaction slot; a second begin on the same connection waits
    // for it instead of failing.
    ASSERT_TRUE(database->beginImmediateTransaction());
    std::atomic<bool> began{false};
    // Everything the thread does after its begin has to wait as well, so its insert cannot slip
    // into the first transaction.
    std::thread second([&] {
        began = database->beginImmediateTransaction();
        database->executeSQL(QStringLiteral("INSERT INTO t VALUES (2)"));
        database->commitTransaction();
    });
    zr::test::runMainLoopFor(std::chrono::milliseconds(200));
    // 200 ms have passed and the thread is still inside its begin call.
    EXPECT_FALSE(began.load());
    ASSERT_TRUE(database->executeSQL(QStringLiteral("INSERT INTO t VALUES (1)")));
    // Frees the slot, and must come before the join. Both inserts are then committed, which gives
    // the count of 2.
    ASSERT_TRUE(database->commitTransaction());
    second.join();
    EXPECT_TRUE(began.load());
    EXPECT_EQ(*database->countForTable(QStringLiteral("t"), QString(), {}), 2);
}

TEST(ZRSQLiteDatabase, ClosingInsideATransactionEndsItAndFreesTheSlot)
{
    auto database = openDatabase();
    ASSERT_TRUE(database->executeSQL(QStringLiteral("CREATE TABLE t (a)")));
    ASSERT_TRUE(database->beginImmediateTransaction());
    ASSERT_TRUE(database->executeSQL(QStringLiteral("INSERT INTO t VALUES (1)")));
    // SQLite rolls back an unfinished transaction when its connection closes, and the wrapper has
    // to release its own slot along with it.
    ASSERT_TRUE(database->close());
    EXPECT_FALSE(database->isInTransaction());
    ASSERT_TRUE(database->open());
    EXPECT_EQ(*database->countForTable(QStringLiteral("t"), QString(), {}), 0) << "the open transaction rolled back";
    // Would wait without end if the close had kept the slot.
    ASSERT_TRUE(database->beginImmediateTransaction());
    ASSERT_TRUE(database->commitTransaction());
}

TEST(ZRSQLiteDatabase, OpeningAnOpenConnectionAgainReopensIt)
{
    auto database = openDatabase();
    ASSERT_TRUE(database->executeSQL(QStringLiteral("CREATE TABLE t (a)")));
    // Opening again is not an error. The table is still there afterwards because it lives in the
    // file.
    ASSERT_TRUE(database->open());
    EXPECT_TRUE(database->isOpen());
    EXPECT_TRUE(database->executeSQL(QStringLiteral("INSERT INTO t VALUES (1)")));
    EXPECT_EQ(*database->countForTable(QStringLiteral("t"), QString(), {}), 1);
}

TEST(ZRSQLiteDatabase, ARefusedBeginReportsFailureAndFreesTheTransactionSlot)
{
    auto database = openDatabase();
    // Plain SQL starts a transaction behind the wrapper's back, so the slot stays free while
    // SQLite is already inside one.
    ASSERT_TRUE(database->executeSQL(QStringLiteral("BEGIN;")));
    EXPECT_FALSE(database->beginImmediateTransaction()) << "SQLite refuses a transaction inside a transaction";
    // Reports the wrapper's own slot, not SQLite's state: the transaction started by the plain
    // BEGIN is still open at this point.
    EXPECT_FALSE(database->isInTransaction());
    ASSERT_TRUE(database->executeSQL(QStringLiteral("ROLLBACK;")));
    // Were the slot still taken this would wait for ever.
    ASSERT_TRUE(database->beginImmediateTransaction());
    ASSERT_TRUE(database->commitTransaction());
}

TEST(ZRSQLiteDatabase, StatementsRouteToTheReadAndWriteQueues)
{
    auto database = openDatabase(databasePath(QStringLiteral("route.db")));
    // Queue labels end in the database's file name. Reads share a concurrent queue, and writes go
    // one at a time through a serial one.
    EXPECT_EQ(database->queueForStatementType(ZRSQLiteStatementTypeRead).label(), QStringLiteral("db.read:route.db"));
    EXPECT_TRUE(database->queueForStatementType(ZRSQLiteStatementTypeRead).isConcurrent());
    EXPECT_EQ(database->queueForStatementType(ZRSQLiteStatementTypeWrite).label(), QStringLiteral("db.write:route.db"));
    EXPECT_FALSE(database->queueForStatementType(ZRSQLiteStatementTypeWrite).isConcurrent());
    EXPECT_EQ(
        database->queueForStatementType(ZRSQLiteStatementTypePragma).label(), QStringLiteral("db.write:route.db"));
    // A value outside the known statement types gets an empty queue object, which tests as false.
    EXPECT_FALSE(database->queueForStatementType(ZRSQLiteStatementType(7)));
    database->setWritesSuspended(true);
    EXPECT_FALSE(database->queueForStatementType(ZRSQLiteStatementTypePragma));
    // Undone before the connection goes away, so that it is not torn down with its writes still
    // suspended.
    database->setWritesSuspended(false);
}

TEST(ZRSQLiteDatabase, WhileWritesAreSuspendedPragmasRunAndWritesWait)
{
    auto database = openDatabase();
    ASSERT_TRUE(database->executeSQL(QStringLiteral("CREATE TABLE t (a)")));
    database->setWritesSuspended(true);
    EXPECT_TRUE(database->writesSuspended());
    // The CREATE TABLE above had left at least one entry, so zero shows that suspending cleared
    // it.
    EXPECT_EQ(database->cachedStatementCount(), 0) << "suspending writes empties the statement cache";
    EXPECT_TRUE(database->setCacheSize(2345));
    EXPECT_EQ(database->cacheSize(), 2345u);
    EXPECT_EQ(*database->countForTable(QStringLiteral("t"), QString(), {}), 0) << "reads stay available";

    std::atomic<bool> written{false};
    // The insert runs on its own thread because executeSQL does not return until writes resume.
    std::thread writer([&] { written = database->executeSQL(QStringLiteral("INSERT INTO t VALUES (1)")); });
    zr::test::runMainLoopFor(std::chrono::milliseconds(200));
    EXPECT_FALSE(written.load());
    // Lets the waiting insert go through; it is delayed, not dropped, as the count of 1 shows.
    database->setWritesSuspended(false);
    writer.join();
    EXPECT_TRUE(written.load());
    EXPECT_EQ(*database->countForTable(QStringLiteral("t"), QString(), {}), 1);
}

TEST(ZRSQLiteDatabase, WhileReadsAreSuspendedReadsWait)
{
    auto database = openDatabase();
    ASSERT_TRUE(database->executeSQL(QStringLiteral("CREATE TABLE t (a)")));
    database->setReadsSuspended(true);
    EXPECT_TRUE(database->readsSuspended());
    std::atomic<bool> read{false};
    // The flag is set after the query returns, so it stays false for as long as the read is held
    // back.
    std::thread reader([&] {
        database->executeQuery(QStringLiteral("SELECT * FROM t"));
        read = true;
    });
    zr::test::runMainLoopFor(std::chrono::milliseconds(200));
    EXPECT_FALSE(read.load());
    database->setReadsSuspended(false);
    reader.join();
    EXPECT_TRUE(read.load());
}

TEST(ZRSQLiteDatabase, AfterACloseTheCacheIsEmptyAndAReopenPreparesAfresh)
{
    auto database = openDatabase();
    ASSERT_TRUE(database->executeSQL(QStringLiteral("CREATE TABLE t (a)")));
    database->executeQuery(QStringLiteral("SELECT * FROM t"));
    EXPECT_GT(database->cachedStatementCount(), 0);
    ASSERT_TRUE(database->close());
    EXPECT_EQ(database->cachedStatementCount(), 0);
    // Closing must not leave either queue suspended, or statements after the reopening would wait
    // without end.
    EXPECT_FALSE(database->readsSuspended());
    EXPECT_FALSE(database->writesSuspended());
    ASSERT_TRUE(database->open());
    // An exact count: a new statement run during opening would raise it and fail here.
    EXPECT_EQ(database->cachedStatementCount(), 1) << "only the opening's cache-size PRAGMA";
    auto rows = database->executeQuery(QStringLiteral("SELECT * FROM t"));
    ASSERT_TRUE(rows);
    EXPECT_TRUE(database->cachedStatementForQuery(QStringLiteral("SELECT * FROM t")));
}

TEST(ZRSQLiteDatabase, TheStatementCacheForgetsItsOldestEntryPastItsCapacity)
{
    auto database = openDatabase();
    // Removes the entries left by opening the connection, so that the queries below alone decide
    // what is cached.
    database->clearCachedStatementsAndSuspendStatementCacheQueue(false);
    const QString first = QStringLiteral("SELECT 0 AS n");
    // Enters the cache first and is therefore the oldest. With the loop's statements there are
    // capacity + 1 entries, one too many, so exactly this one has to go.
    auto kept = ZRSQLiteStatement::statementForQuery(first, database);
    for (int i = 1; i <= ZRSQLiteDatabase::statementCacheCapacity; ++i)
        ASSERT_TRUE(database->executeQuery(QStringLiteral("SELECT %1 AS n").arg(i)));
    EXPECT_EQ(database->cachedStatementCount(), ZRSQLiteDatabase::statementCacheCapacity);
    EXPECT_FALSE(database->cachedStatementForQuery(first));
    // The second oldest is still there, so eviction removed a single entry and did not empty the
    // cache.
    EXPECT_TRUE(database->cachedStatementForQuery(QStringLiteral("SELECT 1 AS n")));
    // A forgotten statement that someone still holds keeps working.
    auto rows = ZRSQLiteResultSet::resultSetWithStatement(kept);
    // Runs the evicted statement through the pointer held above, which shows that eviction does
    // not finalize it.
    ASSERT_TRUE(rows->populateResultsForExecutionWithArguments({}));
    EXPECT_EQ(rows->firstResult().value(QStringLiteral("n")).toInt(), 0);
}

TEST(ZRSQLiteDatabase, AttachingFollowsPathsWithApostrophesAndQuotes)
{
    // The folder has to be made first, as SQLite does not create it.
    QDir(zr::test::testHomePath()).mkpath(QStringLiteral("it's \"here\""));
    // The path holds both kinds of SQL quote, so it breaks an ATTACH statement that splices it in
    // unescaped.
    const QString otherPath = databasePath(QStringLiteral("it's \"here\"/other's.db"));
    {
        auto other = openDatabase(otherPath);
        ASSERT_TRUE(other->executeSQL(QStringLiteral("CREATE TABLE notes (text)")));
        ASSERT_TRUE(other->executeSQL(QStringLiteral("INSERT INTO notes VALUES ('from elsewhere')")));
    }
    auto database = openDatabase();
    ASSERT_TRUE(database->attachDatabaseAtPath(otherPath, QStringLiteral("other")));
    // Tables of the attached file are reached through the name given when attaching.
    auto rows = database->executeQuery(QStringLiteral("SELECT text FROM other.notes"));
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->count(), 1);
    EXPECT_EQ(rows->firstResult().value(QStringLiteral("text")).toString(), QStringLiteral("from elsewhere"));
    EXPECT_TRUE(database->detachDatabaseWithName(QStringLiteral("other")));
    // The first detach removed the name, so a second one fails instead of passing silently.
    EXPECT_FALSE(database->detachDatabaseWithName(QStringLiteral("other"))) << "nothing left to detach";
}

TEST(ZRSQLiteDatabase, BackupAndRestoreCopyTheWholeDatabase)
{
    auto database = openDatabase();
    ASSERT_TRUE(database->executeSQL(QStringLiteral("CREATE TABLE t (a)")));
    ASSERT_TRUE(database->executeSQL(QStringLiteral("INSERT INTO t VALUES ('kept')")));
    const QString copyPath = databasePath(QStringLiteral("copy.db"));
    ZRError error;
    ASSERT_TRUE(database->backUpToFileAtPath(copyPath, &error)) << error.debugDescription().toStdString();
    // The copy is read with the command-line tool, so the check does not depend on the class under
    // test.
    const CommandLineResult copied = runSqlite3(copyPath, QStringLiteral("SELECT a FROM t;"));
    EXPECT_EQ(copied.output, QStringLiteral("kept"));

    ASSERT_EQ(runSqlite3(copyPath, QStringLiteral("INSERT INTO t VALUES ('restored');")).exitCode, 0);
    // Passing false loads from the file into the open connection; backUpToFileAtPath is the
    // opposite direction. The content is replaced, not merged: the file's two rows give 2, where
    // adding them to the existing row would give 3.
    ASSERT_TRUE(database->loadOrSaveDatabaseAtPath(copyPath, false, &error));
    EXPECT_EQ(*database->countForTable(QStringLiteral("t"), QString(), {}), 2);
}

TEST(ZRSQLiteDatabase, ABackupOntoABusyFileGivesUpWithTheBackupCode)
{
    auto database = openDatabase();
    ASSERT_TRUE(database->executeSQL(QStringLiteral("CREATE TABLE t (a)")));
    const QString busyPath = databasePath(QStringLiteral("busy.db"));
    // With a rollback journal an exclusive transaction keeps out other readers as well as writers,
    // so the backup cannot get at the target file.
    auto holder = openDatabase(busyPath, ZRSQLiteJournalModeDelete);
    ASSERT_TRUE(holder->executeSQL(QStringLiteral("CREATE TABLE x (a)")));
    ASSERT_TRUE(holder->beginExclusiveTransaction());

    CapturedLog log;
    ZRError error;
    // The backup retries while the file is busy and then gives up, so this call returns although
    // the lock is never released during it.
    EXPECT_FALSE(database->backUpToFileAtPath(busyPath, &error));
    EXPECT_EQ(error.domain(), ZRSQLiteDatabaseErrorDomain);
    // The caller sees the backup code rather than SQLite's own busy code.
    EXPECT_EQ(error.code(), ZRSQLiteDatabaseErrorBackup);
    EXPECT_TRUE(error.localizedDescription().startsWith(
        QStringLiteral("loadOrSaveDatabaseAtPath:shouldSave:error: failed with error ")));
    EXPECT_TRUE(
        log.contains(QStringLiteral("Got a busy result for the maximum number of times. Aborting backup this time!")));
    ASSERT_TRUE(holder->rollbackTransaction());
}

// Pairs a SQLite result code with the error code and text expected in the notification.
struct FatalCase {
    const char* name;
    int sqliteCode;
    qint64 errorCode; // -1: nothing is posted
    const char* description;
};

class FatalErrors : public ::testing::TestWithParam<FatalCase> { };

TEST_P(FatalErrors, TheFiveFatalCodesArePostedAsErrors)
{
    auto database = openDatabase();
    std::vector<ZRNotification> received;
    ZRNotificationCenter& center = ZRNotificationCenter::defaultCenter();
    // The callback writes to a local vector through a reference, so the observer has to be removed
    // before this test returns.
    const auto token = center.addObserver(this, ZRSQLiteDatabaseErrorOccurredNotification, {},
        [&](const ZRNotification& notification) { received.push_back(notification); });
    // The code is handed in directly; no real disk or permission failure is needed.
    database->checkForFatalErrors(GetParam().sqliteCode);
    center.removeObserver(token);

    if (GetParam().errorCode < 0) {
        EXPECT_TRUE(received.empty());
        return;
    }
    ASSERT_EQ(received.size(), 1u);
    // The notification carries the connection itself, so an observer can tell which database
    // failed.
    EXPECT_EQ(received[0].sharedObject<ZRSQLiteDatabase>(), database);
    const ZRError error
        = received[0].userInfo().value(ZRSQLiteDatabaseErrorOccurredNotificationErrorKey).value<ZRError>();
    EXPECT_EQ(error.domain(), ZRSQLiteDatabaseErrorDomain);
    EXPECT_EQ(error.code(), GetParam().errorCode);
    EXPECT_EQ(error.localizedDescription(), QString::fromUtf8(GetParam().description));
    EXPECT_FALSE(error.localizedRecoverySuggestion().isEmpty());
    EXPECT_EQ(
        error.userInfo().value(ZRSQLiteDatabaseIntegrityCheckDatabasePathKey).toString(), database->databasePath());
    // Of the five errors, this is the one whose failure reason is checked, and it names the path.
    if (GetParam().errorCode == ZRSQLiteDatabaseErrorCannotOpen) {
        EXPECT_EQ(error.localizedFailureReason(),
            QStringLiteral("The database at path \"%1\" could not be found.").arg(database->databasePath()));
    }
}

// diskExtended is an extended code: 10 | (3 << 8) = 778. Its low byte is the primary code 10, so
// it must be treated just like plain 10. Constraint, ok and busy are everyday results and post
// nothing.
INSTANTIATE_TEST_SUITE_P(Codes, FatalErrors,
    ::testing::Values(FatalCase{"permission", 3, 1, "Tomely does not have permission to write to your Tomely Library."},
        FatalCase{"disk", 10, 2, "A disk related error occurred while trying to access your Tomely Library"},
        FatalCase{"diskExtended", 10 | (3 << 8), 2,
            "A disk related error occurred while trying to access your Tomely Library"},
        FatalCase{"corrupt", 11, 3, "Your Tomely Library has become corrupted and requires repair."},
        FatalCase{"full", 13, 4, "The volume your Tomely Library is stored on is full."},
        FatalCase{"cannotOpen", 14, 5, "Your Tomely Library Database is no longer accessible."},
        FatalCase{"constraint", 19, -1, ""}, FatalCase{"ok", 0, -1, ""}, FatalCase{"busy", 5, -1, ""}),
    [](const ::testing::TestParamInfo<FatalCase>& info) { return std::string(info.param.name); });

TEST(ZRSQLiteDatabase, ADamagedFileIsReportedWhenAQueryFails)
{
    const QString path = databasePath();
    {
        auto database = openDatabase(path, ZRSQLiteJournalModeDelete);
        // Small pages spread the table widely: 200 rows of 300 characters are at least 60000
        // bytes, or more than 58 pages of 1024.
        ASSERT_TRUE(database->setPageSize(1024));
        ASSERT_TRUE(database->executeSQL(QStringLiteral("CREATE TABLE t (a)")));
        for (int i = 0; i < 200; ++i)
            ASSERT_TRUE(database->executeSQL(QStringLiteral("INSERT INTO t VALUES (?)"), {QString(300, QChar('x'))}));
    }
    {
        // Scribble over the table's pages, leaving the header and schema intact.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // 4096 skips the first four pages, and 16384 bytes then cover the next sixteen, pages 5 to
        // 20. That range lies well inside the file.
        file.seek(4096);
        file.write(QByteArray(16384, '\x7f'));
    }
    auto database = openDatabase(path, QString());
    int posted = 0;
    ZRNotificationCenter& center = ZRNotificationCenter::defaultCenter();
    const auto token = center.addObserver(
        this, ZRSQLiteDatabaseErrorOccurredNotification, {}, [&](const ZRNotification& notification) {
            // Counts corruption errors alone, so another kind of error posted along the way does
            // not affect the result.
            const ZRError error
                = notification.userInfo().value(ZRSQLiteDatabaseErrorOccurredNotificationErrorKey).value<ZRError>();
            if (error.code() == ZRSQLiteDatabaseErrorCorrupt)
                ++posted;
        });
    // max(length(a)) needs the value in each row, so the scan has to reach the damaged pages.
    database->executeQuery(QStringLiteral("SELECT count(a), max(length(a)) FROM t"));
    center.removeObserver(token);
    // One failed query must give one notification, not one for each damaged page or row.
    EXPECT_EQ(posted, 1);
}

TEST(ZRSQLiteDatabase, ReportsChangesSizesAndStatistics)
{
    auto database = openDatabase(databasePath(QStringLiteral("stats.db")));
    ASSERT_TRUE(database->executeSQL(QStringLiteral("CREATE TABLE t (a)")));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(database->executeSQL(QStringLiteral("INSERT INTO t VALUES (?)"), {i}));
    ASSERT_TRUE(database->executeSQL(QStringLiteral("UPDATE t SET a = a + 1")));
    // The update touches all three rows, and the figure belongs to that last statement, not to the
    // inserts before it.
    EXPECT_EQ(database->lastNumberOfChanges(), 3);
    EXPECT_FALSE(database->lastActionFailed());
    // Compared with the size of the main database file alone; a WAL file beside it is not
    // included.
    EXPECT_EQ(database->storeFileSize(), quint64(QFileInfo(database->databasePath()).size()));
    const QString stats = database->stats();
    EXPECT_TRUE(stats.startsWith(QStringLiteral("\n<ZRSQLiteDatabase 0x")));
    EXPECT_TRUE(stats.contains(QStringLiteral("  Journal mode           : wal\n")));
    EXPECT_TRUE(stats.contains(QStringLiteral("  Is database open?      : YES\n")));
    EXPECT_TRUE(
        stats.contains(QStringLiteral("  Engine version         : %1\n").arg(ZRSQLiteDatabase::sqliteVersion())));
    EXPECT_TRUE(stats.endsWith(QStringLiteral("</ZRSQLiteDatabase>")));
}

TEST(ZRSQLiteDatabase, ReadsFromManyThreadsShareOneConnection)
{
    auto database = openDatabase();
    ASSERT_TRUE(database->executeSQL(QStringLiteral("CREATE TABLE t (ROWID INTEGER PRIMARY KEY, a)")));
    // One transaction around the hundred inserts spares a commit for each row.
    ASSERT_TRUE(database->beginImmediateTransaction());
    for (int i = 1; i <= 100; ++i)
        ASSERT_TRUE(database->executeSQL(QStringLiteral("INSERT INTO t VALUES (?, ?)"), {i, i * 3}));
    ASSERT_TRUE(database->commitTransaction());

    // Threads count mismatches here, and the single expectation after the joins reports them.
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop changes it while the threads run; the rest
        // outlives the threads and is shared by reference.
        readers.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                // The row number stays within 1 to 100 and differs between threads: thread 7 at i
                // = 199 gives (259 + 199) % 100 + 1 = 59, whose value must be 177.
                const int row = (t * 37 + i) % 100 + 1;
                // Two texts alternate, so eight threads keep asking for the same two statements. A
                // binding or row leaking from one thread to another would show as a value other
                // than row * 3.
                const QString sql = i % 2 ? QStringLiteral("SELECT a FROM t WHERE ROWID = ?")
                                          : QStringLiteral("SELECT a, ROWID FROM t WHERE ROWID = ?");
                auto rows = database->executeQuery(sql, {row});
                if (!rows || rows->count() != 1 || rows->firstResult().value(QStringLiteral("a")).toInt() != row * 3)
                    ++wrong;
            }
        });
    }
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
