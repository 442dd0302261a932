/*
 * Drives a store coordinator through a real SQLite database and checks what it sends, what it
 * keeps and what it answers. Transactions are nested, refused, thrown out of and suspended, and
 * the results are read back from three sides: the coordinator's own level and commit counter, the
 * trace of statements sent on its connection, and the rows counted by file path. Later tests cover
 * the UUID prefix, opening, closing and resetting, directory permissions, error details and the
 * cached controllers. The transaction tests share a fixture; the others build their own
 * coordinator.
 */
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"

#include "ZRFoundation/controllers/ZRManagedObjectsController.h"
#include "platform/core/ZRExceptions.h"
#include "platform/notifications/ZRDistributedNotificationCenter.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "tests/storage/CoordinatorTestSupport.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>
#include <unistd.h>

using namespace zr::test::storage;

namespace {

// The tests here count statements and rows exactly, so SetUp gives each one a newly opened
// coordinator and its own trace.
class CoordinatorTransactions : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The order matters: the trace needs the open connection, and it is attached after CREATE
        // TABLE so that the statement counts begin with what the test itself sends.
        coordinator = TestStoreCoordinator::opened();
        ASSERT_TRUE(coordinator->executeSQL(QStringLiteral("CREATE TABLE item (name TEXT)")));
        trace = std::make_unique<StatementTrace>(coordinator->db());
    }

    bool insert(const QString& name)
    {
        return coordinator->executeSQL(QStringLiteral("INSERT INTO item (name) VALUES (?)"), {name});
    }

    // Counts by database path instead of asking the coordinator, so an expected 0 after a rollback
    // does not rest on the coordinator's own view of its transaction.
    qint64 committedItems() const { return committedCount(databasePath(), QStringLiteral("item")); }

    std::shared_ptr<TestStoreCoordinator> coordinator;
    // Declared after the coordinator, so it is destroyed first, while the fixture still holds the
    // coordinator whose connection it was made from.
    std::unique_ptr<StatementTrace> trace;
};

TEST_F(CoordinatorTransactions, NestedLevelsSendOneBeginAndOneCommit)
{
    // The level goes 0, 1, 2, 1, 0 while one BEGIN and one COMMIT are sent. Inner levels are
    // merely counted, so both rows become permanent together when the outermost level ends.
    const bool answer = coordinator->transaction([&] {
        EXPECT_EQ(coordinator->transactionLevel(), 1);
        EXPECT_TRUE(insert(QStringLiteral("outer")));
        EXPECT_TRUE(coordinator->transaction([&] {
            EXPECT_EQ(coordinator->transactionLevel(), 2);
            return insert(QStringLiteral("inner"));
        }));
        // The inner level has already answered true here, yet nothing is committed: its success is
        // provisional until the outermost level ends.
        EXPECT_EQ(coordinator->commits.load(), 0);
        return true;
    });
    EXPECT_TRUE(answer);
    EXPECT_EQ(coordinator->transactionLevel(), 0);
    EXPECT_EQ(trace->count(QStringLiteral("BEGIN")), 1);
    EXPECT_EQ(trace->count(QStringLiteral("COMMIT")), 1);
    EXPECT_EQ(coordinator->commits.load(), 1);
    EXPECT_EQ(committedItems(), 2);
}

TEST_F(CoordinatorTransactions, OutermostNoRollsBackAndTheNextTransactionBeginsAgain)
{
    // The answer says whether the transaction ended as the block asked, not whether it committed.
    // A block that returns false and gets its rollback therefore yields true.
    EXPECT_TRUE(coordinator->transaction([&] {
        insert(QStringLiteral("gone"));
        return false;
    }));
    EXPECT_EQ(coordinator->transactionLevel(), 0);
    EXPECT_EQ(trace->count(QStringLiteral("ROLLBACK")), 1);
    EXPECT_EQ(coordinator->commits.load(), 0);
    EXPECT_TRUE(coordinator->transaction([&] { return insert(QStringLiteral("kept")); }));
    // One BEGIN for the transaction rolled back and one for the transaction after it. A level left
    // above 0 would have made the second call nest and send none.
    EXPECT_EQ(trace->count(QStringLiteral("BEGIN")), 2);
    EXPECT_EQ(committedItems(), 1);
}

TEST_F(CoordinatorTransactions, InnerRollbackUndoesTheWholeTransactionAndReportsIt)
{
    bool innerAnswer = false;
    const bool outerAnswer = coordinator->transaction([&] {
        insert(QStringLiteral("before"));
        // The inner level cannot roll back alone. It marks the whole transaction, and the ROLLBACK
        // is sent when the outermost level ends.
        innerAnswer = coordinator->transaction([&] {
            insert(QStringLiteral("inner"));
            return false;
        });
        // Still inside the one transaction: no ROLLBACK has ended it yet.
        EXPECT_TRUE(coordinator->db()->transactionIsOpen());
        // From here on the outer block can still write, but "after" is lost along with "before"
        // and "inner", whatever the block returns.
        EXPECT_TRUE(coordinator->transactionWillRollBack());
        insert(QStringLiteral("after"));
        return true;
    });
    // The two answers differ because each level compares the outcome with its own wish: the inner
    // asked for a rollback and got it, the outer asked for a commit and did not.
    EXPECT_TRUE(innerAnswer);
    EXPECT_FALSE(outerAnswer);
    EXPECT_EQ(committedItems(), 0);
    EXPECT_EQ(trace->count(QStringLiteral("ROLLBACK")), 1);
    EXPECT_EQ(trace->count(QStringLiteral("COMMIT")), 0);
    EXPECT_EQ(coordinator->commits.load(), 0);
    // The mark belongs to one transaction. Were it to survive the outermost level, the
    // transactions that follow could not commit.
    EXPECT_FALSE(coordinator->transactionWillRollBack());

    // The connection's one transaction slot came back exactly once: another
    // thread can run a transaction, and then this one again.
    auto other = std::async(std::launch::async,
        [&] { return coordinator->transaction([&] { return insert(QStringLiteral("other thread")); }); });
    ASSERT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(other.get());
    EXPECT_TRUE(coordinator->transaction([&] { return insert(QStringLiteral("again")); }));
    // "other thread" and "again" make 2; the three rows written before the rollback are not among
    // them.
    EXPECT_EQ(committedItems(), 2);
}

TEST_F(CoordinatorTransactions, ExceptionRollsBackAndReleasesTheLock)
{
    EXPECT_THROW(coordinator->transaction([&]() -> bool {
        insert(QStringLiteral("outer"));
        // The return type has to be written out: this block has no return statement, so its type
        // would be deduced as void and not the bool a transaction block answers.
        coordinator->transaction([&]() -> bool {
            insert(QStringLiteral("inner"));
            throw std::runtime_error("failed half way");
        });
        return true;
    }),
        std::runtime_error);
    // The exception leaves through two levels, and both must be counted down: from 2 to 0, with
    // the rollback done before the caller sees the exception.
    EXPECT_EQ(coordinator->transactionLevel(), 0);
    EXPECT_FALSE(coordinator->db()->transactionIsOpen());
    EXPECT_EQ(committedItems(), 0);

    // Another thread is not shut out by a lock the exception left behind.
    auto other = std::async(std::launch::async,
        [&] { return coordinator->transactionIfIdle([&] { return insert(QStringLiteral("other")); }); });
    ASSERT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // transactionIfIdle answers false without running its block when another thread is inside, so
    // true here shows that the lock was released.
    EXPECT_TRUE(other.get());
    EXPECT_EQ(committedItems(), 1);
}

// An inner level that throws is rolled back even when the outer block catches
// the exception and goes on: the one transaction commits nothing.
TEST_F(CoordinatorTransactions, AnInnerLevelsExceptionCaughtOutsideStillRollsEverythingBack)
{
    const bool outerAnswer = coordinator->transaction([&] {
        insert(QStringLiteral("outer"));
        try {
            coordinator->transaction([&]() -> bool {
                insert(QStringLiteral("inner"));
                throw std::runtime_error("failed half way");
            });
        } catch (const std::runtime_error&) { }
        // The inner level was counted down as the exception passed through it, but the mark it set
        // stays, so the outer block's true below cannot bring about a commit.
        EXPECT_EQ(coordinator->transactionLevel(), 1);
        EXPECT_TRUE(coordinator->transactionWillRollBack());
        return true;
    });
    EXPECT_FALSE(outerAnswer);
    EXPECT_EQ(coordinator->transactionLevel(), 0);
    EXPECT_EQ(committedItems(), 0);
    EXPECT_EQ(trace->count(QStringLiteral("ROLLBACK")), 1);
}

TEST_F(CoordinatorTransactions, RefusedBeginRunsNoBlock)
{
    // Another connection holds the write lock, so BEGIN IMMEDIATE is refused
    // once the busy time-out passes.
    sqlite3* other = nullptr;
    // This is a plain SQLite connection outside the coordinator, so the refusal comes from the
    // database's write lock and not from the coordinator's lock between threads.
    ASSERT_EQ(sqlite3_open(QFile::encodeName(databasePath()).constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    // Small time-outs let the two refused attempts below give up soon; the other connection does
    // not release its lock before the loop is over.
    coordinator->db()->setBusyRetryTimeout(1);
    coordinator->db()->setBusyTimeout(10);
    bool ran = false;
    // Both kinds of transaction must behave alike when BEGIN fails, so the same checks run through
    // a pointer to each member function.
    for (const auto& run :
        {&ZRPersistentStoreCoordinator::immediateTransaction, &ZRPersistentStoreCoordinator::exclusiveTransaction}) {
        // Running the block anyway would be worse than failing: with no transaction open, SQLite
        // commits each statement by itself and a later rollback could not undo it.
        EXPECT_FALSE(((*coordinator).*run)([&] {
            ran = true;
            return insert(QStringLiteral("outside any transaction"));
        }));
        // A refused BEGIN must not leave a level counted, or the next call would nest inside a
        // transaction that does not exist.
        EXPECT_EQ(coordinator->transactionLevel(), 0);
    }
    EXPECT_FALSE(ran);
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    // The same call succeeds once the other connection has rolled back, so the refusals have left
    // nothing behind in the coordinator.
    EXPECT_TRUE(coordinator->immediateTransaction([&] { return insert(QStringLiteral("now")); }));
    EXPECT_EQ(committedItems(), 1);
}

TEST_F(CoordinatorTransactions, ImmediateWriteInsideAReadOnlyDeferredTransactionSwitchesToImmediate)
{
    bool sawLevels = false;
    EXPECT_TRUE(coordinator->transaction([&] {
        return coordinator->transaction([&] {
            // The read makes the deferred transaction one that has been used, but not written to.
            // That is the case in which it may still be exchanged for an immediate one.
            coordinator->executeQuery(QStringLiteral("SELECT count(*) FROM item"));
            EXPECT_FALSE(coordinator->transactionIsImmediate());
            // Since nothing has been written, the deferred transaction can be committed without
            // making anything permanent too early. An immediate one is begun in its place, and the
            // two levels around it stay counted, which gives level 3 inside the block.
            const bool written = coordinator->immediateWriteTransaction([&] {
                sawLevels = coordinator->transactionLevel() == 3;
                return insert(QStringLiteral("written"));
            });
            EXPECT_EQ(coordinator->transactionLevel(), 2);
            // The level drops from 3 to 2, but the exchange is not reversed: the outer levels go
            // on inside the immediate transaction until the outermost one ends it.
            EXPECT_TRUE(coordinator->transactionIsImmediate());
            return written;
        });
    }));
    EXPECT_TRUE(sawLevels);
    const QStringList statements = trace->statements();
    const QStringList transactionStatements
        = statements.filter(QRegularExpression(QStringLiteral("^(BEGIN|COMMIT|ROLLBACK)")));
    // The first COMMIT ends the deferred transaction that had just read, and the second ends the
    // immediate one holding the row. The order shows that the two never overlap.
    EXPECT_EQ(transactionStatements,
        QStringList({QStringLiteral("BEGIN DEFERRED TRANSACTION;"), QStringLiteral("COMMIT TRANSACTION;"),
            QStringLiteral("BEGIN IMMEDIATE TRANSACTION;"), QStringLiteral("COMMIT TRANSACTION;")}));
    EXPECT_FALSE(coordinator->transactionIsImmediate());
}

TEST_F(CoordinatorTransactions, ImmediateWriteAfterWritesNestsSoTheOuterRollbackUndoesEverything)
{
    EXPECT_TRUE(coordinator->transaction([&] {
        insert(QStringLiteral("first write"));
        // A write has already been made, so exchanging the transaction would commit "first write"
        // and put it beyond the outer rollback. The call nests in the deferred transaction
        // instead.
        EXPECT_TRUE(coordinator->immediateWriteTransaction([&] { return insert(QStringLiteral("nested")); }));
        EXPECT_EQ(coordinator->transactionLevel(), 1);
        return false;
    }));
    EXPECT_EQ(trace->count(QStringLiteral("BEGIN")), 1);
    // An exchange would show up here as a COMMIT and as a second BEGIN in the count above.
    EXPECT_EQ(trace->count(QStringLiteral("COMMIT")), 0);
    EXPECT_EQ(committedItems(), 0);
}

TEST_F(CoordinatorTransactions, ImmediateWriteInsideAnImmediateTransactionNests)
{
    EXPECT_TRUE(coordinator->immediateTransaction([&] {
        // The open transaction is already immediate, so there is nothing to exchange and the call
        // just adds a level, from 1 to 2.
        return coordinator->immediateWriteTransaction([&] {
            EXPECT_EQ(coordinator->transactionLevel(), 2);
            return insert(QStringLiteral("nested"));
        });
    }));
    EXPECT_EQ(trace->count(QStringLiteral("BEGIN")), 1);
    EXPECT_EQ(trace->count(QStringLiteral("COMMIT")), 1);
}

TEST_F(CoordinatorTransactions, TransactionIfIdleSkipsWhileAnotherThreadIsInside)
{
    // The two promises fix the order between the threads: the holder reports that it is inside,
    // then stays there until this thread lets it go.
    std::promise<void> entered;
    std::promise<void> release;
    auto holder = std::async(std::launch::async, [&] {
        return coordinator->transaction([&] {
            entered.set_value();
            release.get_future().wait();
            return true;
        });
    });
    // Without this wait the call below could come before the holder's transaction and find the
    // coordinator idle.
    entered.get_future().wait();
    bool ran = false;
    // The call must answer at once. If it waited for the lock the test would hang, because the
    // holder is released further down on this same thread.
    EXPECT_FALSE(coordinator->transactionIfIdle([&] { return ran = true; }));
    EXPECT_FALSE(ran);
    release.set_value();
    EXPECT_TRUE(holder.get());

    // From the thread holding the lock the block runs, nested.
    EXPECT_TRUE(coordinator->transaction([&] {
        return coordinator->transactionIfIdle([&] {
            ran = coordinator->transactionLevel() == 2;
            return true;
        });
    }));
    EXPECT_TRUE(ran);
}

TEST_F(CoordinatorTransactions, WithoutConnectionNothingRuns)
{
    // With the connection gone, each way of starting a transaction answers false before its block
    // is reached, and so do the bare begin and commit.
    coordinator->closeDatabase();
    bool ran = false;
    const auto block = [&] { return ran = true; };
    EXPECT_FALSE(coordinator->transaction(block));
    EXPECT_FALSE(coordinator->immediateTransaction(block));
    EXPECT_FALSE(coordinator->exclusiveTransaction(block));
    EXPECT_FALSE(coordinator->beginTransaction());
    EXPECT_FALSE(coordinator->commitTransaction());
    EXPECT_FALSE(ran);
}

TEST_F(CoordinatorTransactions, SuspendedCoordinatorCountsNothingAndKeepsReadsAvailable)
{
    insert(QStringLiteral("stored"));
    coordinator->suspend();
    ASSERT_TRUE(coordinator->isSuspended());
    // While suspended, begin and commit answer true but do nothing, so callers need no special
    // case. The level stays 0, which leaves no count to be out of step after resume.
    EXPECT_TRUE(coordinator->beginTransaction());
    EXPECT_EQ(coordinator->transactionLevel(), 0);
    EXPECT_TRUE(coordinator->commitTransaction());
    trace->clear();
    // The block still runs and can read. Its false asks for a rollback, but no transaction was
    // begun, so none is sent and the answer is still true.
    EXPECT_TRUE(coordinator->transaction([&] {
        const auto rows = coordinator->executeQuery(QStringLiteral("SELECT name FROM item"));
        EXPECT_TRUE(rows && rows->size() == 1);
        return false;
    }));
    EXPECT_EQ(trace->count(QStringLiteral("ROLLBACK")), 0);

    // A write waits on the suspended connection until resume.
    auto writer = std::async(std::launch::async, [&] { return insert(QStringLiteral("late")); });
    // A time-out is the expected result: the write is held back and not refused. resume has to
    // come before writer.get(), which would otherwise wait for good.
    EXPECT_EQ(writer.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    coordinator->resume();
    EXPECT_TRUE(writer.get());
    EXPECT_FALSE(coordinator->isSuspended());
    EXPECT_TRUE(coordinator->transaction([&] { return insert(QStringLiteral("after resume")); }));
    // "stored", "late" and "after resume" make 3, so the write that had to wait was not lost.
    EXPECT_EQ(committedItems(), 3);
}

TEST_F(CoordinatorTransactions, ResumeWithoutSuspendChangesNothing)
{
    // The setting is not tied to a coordinator, so it is switched off again at the end of the
    // test.
    zr::log::setVerboseLogging(true);
    CapturedLog log;
    coordinator->resume();
    EXPECT_FALSE(coordinator->isSuspended());
    // A resume with no suspend before it must stay silent. The pair below does log, which shows
    // that the silence is not due to a log that captures nothing.
    EXPECT_TRUE(log.lines().isEmpty());
    coordinator->suspend();
    coordinator->resume();
    EXPECT_TRUE(log.contains(QStringLiteral("Done suspending queues")));
    EXPECT_TRUE(log.contains(QStringLiteral("Queues resumed for database at path")));
    zr::log::setVerboseLogging(false);
}

TEST(CoordinatorIdentity, UUIDPrefixRules)
{
    // The prefix as given and the form the coordinator is expected to keep: "nr" gains the
    // separator, "nr--" does not gain a second one, and no prefix stays without any.
    struct Case {
        QString prefix;
        QString stored;
    };
    for (const Case& c : {Case{QStringLiteral("nr"), QStringLiteral("nr--")},
             Case{QStringLiteral("nr--"), QStringLiteral("nr--")}, Case{QString(), QString()}}) {
        const ZRPersistentStoreCoordinator coordinator(nullptr, QString(), c.prefix);
        EXPECT_EQ(coordinator.UUIDPrefix(), c.stored);
        const QString uuid = coordinator.generateUUID();
        // A hyphenated UUID takes 36 characters, so with "nr--" the length is 40.
        EXPECT_EQ(uuid.size(), 36 + c.stored.size());
        EXPECT_TRUE(uuid.startsWith(c.stored));
        EXPECT_TRUE(coordinator.UUIDIsForThisDatabase(uuid));
    }
    const ZRPersistentStoreCoordinator plain;
    const ZRPersistentStoreCoordinator nonResident(nullptr, QString(), QStringLiteral("nr"));
    const QString nonResidentUUID = nonResident.generateUUID();
    // Every string starts with an empty prefix, so a bare prefix test would let the plain
    // coordinator claim this UUID. The check has to refuse in both directions.
    EXPECT_FALSE(plain.UUIDIsForThisDatabase(nonResidentUUID));
    EXPECT_FALSE(nonResident.UUIDIsForThisDatabase(plain.generateUUID()));
}

TEST(CoordinatorLife, AbstractOperationsThrow)
{
    // The base class can be created, but opening, naming the file and supplying a default
    // coordinator are left to subclasses.
    ZRPersistentStoreCoordinator coordinator;
    EXPECT_THROW(coordinator.openDatabase(), ZRAbstractMethodException);
    EXPECT_THROW(coordinator.databaseFilename(), ZRAbstractMethodException);
    EXPECT_THROW(ZRPersistentStoreCoordinator::defaultCoordinator(), ZRAbstractMethodException);
}

TEST(CoordinatorLife, CloseNeverOpenedAnswersNoAndStillAnnounces)
{
    auto coordinator = std::make_shared<TestStoreCoordinator>(databasePath());
    int local = 0;
    ZRNotificationCenter& center = ZRNotificationCenter::defaultCenter();
    const auto token = center.addObserver(nullptr, ZRLibraryDatabaseClosedNotification,
        ZRObjectReference::variant(static_cast<ZRPersistentStoreCoordinator*>(coordinator.get())),
        [&](const ZRNotification&) { ++local; });
    QStringList distributed;
    const auto distributedToken = ZRDistributedNotificationCenter::defaultCenter().addObserver(nullptr,
        ZRLibraryDatabaseClosedNotification, QString(),
        [&](const ZRNotification& notification) { distributed.append(notification.object().toString()); });

    // There is no connection to close, hence the false, but observers are told all the same.
    EXPECT_FALSE(coordinator->closeDatabase());
    EXPECT_EQ(local, 1);
    // The local observer has been called by the time closeDatabase returns, whereas the
    // distributed notification needs the main loop to run before it arrives.
    EXPECT_TRUE(zr::test::runMainLoopUntil([&] { return !distributed.isEmpty(); }));
    // Closes of earlier tests may arrive too; all name the application family.
    distributed.removeDuplicates();
    EXPECT_EQ(distributed, QStringList{QStringLiteral("com.halvorsek.tomely")});
    // Both callbacks hold references to local variables, so they must be removed before the test
    // returns.
    center.removeObserver(token);
    ZRDistributedNotificationCenter::defaultCenter().removeObserver(distributedToken);
}

TEST(CoordinatorLife, CloseForgetsConnectionAndPathAndReopens)
{
    auto coordinator = TestStoreCoordinator::opened();
    ASSERT_TRUE(coordinator->executeSQL(QStringLiteral("CREATE TABLE t (x)")));
    EXPECT_TRUE(coordinator->closeDatabase());
    EXPECT_FALSE(coordinator->db());
    EXPECT_TRUE(coordinator->databasePath().isEmpty());
    // Without a connection a statement fails with false; it does not reopen the database by
    // itself.
    EXPECT_FALSE(coordinator->executeSQL(QStringLiteral("INSERT INTO t VALUES (1)")));
    ASSERT_TRUE(coordinator->openDatabase());
    EXPECT_TRUE(coordinator->executeSQL(QStringLiteral("INSERT INTO t VALUES (1)")));
    // The table was created before the close, so finding its column shows that the reopen went
    // back to the same file although the path had been forgotten.
    EXPECT_EQ(coordinator->columnsForEntity(QStringLiteral("t")), QStringList{QStringLiteral("x")});
}

TEST(CoordinatorLife, JournalModeIsFixedWhileOpen)
{
    ZRPersistentStoreCoordinator plain;
    EXPECT_EQ(plain.journalMode(), QStringLiteral("delete"));
    auto coordinator = TestStoreCoordinator::opened();
    // The connection is open, so the call leaves the mode at WAL. The coordinator above, never
    // opened, reports the starting value "delete".
    coordinator->setJournalMode(QStringLiteral("truncate"));
    EXPECT_EQ(coordinator->journalMode(), ZRSQLiteJournalModeWAL);
}

TEST(CoordinatorLife, ResetDeletesTheFileAndItsLog)
{
    auto coordinator = TestStoreCoordinator::opened();
    ASSERT_TRUE(coordinator->executeSQL(QStringLiteral("CREATE TABLE t (x)")));
    ASSERT_TRUE(coordinator->executeSQL(QStringLiteral("INSERT INTO t VALUES (1)")));
    ASSERT_TRUE(coordinator->resetDatabase());
    // The connection can be used directly after the reset, with no call to openDatabase, and the
    // table with its row is gone. Creating t again would fail if the old one were still there.
    EXPECT_TRUE(coordinator->db()->tables().isEmpty());
    EXPECT_TRUE(coordinator->executeSQL(QStringLiteral("CREATE TABLE t (x)")));
}

TEST(CoordinatorLife, DirectoryPermissions)
{
    ZRError error;
    EXPECT_TRUE(
        ZRPersistentStoreCoordinator::validDatabaseDirectoryPermissionsAtPath(zr::test::testHomePath(), &error));
    EXPECT_FALSE(ZRPersistentStoreCoordinator::validDatabaseDirectoryPermissionsAtPath(
        databasePath(QStringLiteral("missing")), &error));
    EXPECT_EQ(error.domain(), ZRDatabaseErrorDomain);
    EXPECT_EQ(error.code(), 8);
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("Permissions check failed"));
    // The super-user may write anywhere.
    if (geteuid() != 0) {
        const QString locked = databasePath(QStringLiteral("locked"));
        ASSERT_TRUE(QDir().mkpath(locked));
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        // Reading and entering the directory are allowed but writing is not, which is enough to
        // fail the check. The null pointer shows that callers may leave out the error.
        EXPECT_FALSE(ZRPersistentStoreCoordinator::validDatabaseDirectoryPermissionsAtPath(locked, nullptr));
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
}

TEST(CoordinatorErrors, LastDatabaseErrorNamesTheClassAndTheSQLiteFailure)
{
    auto coordinator = TestStoreCoordinator::opened();
    ASSERT_TRUE(coordinator->executeSQL(QStringLiteral("CREATE TABLE t (x UNIQUE)")));
    ASSERT_TRUE(coordinator->executeSQL(QStringLiteral("INSERT INTO t VALUES (1)")));
    // Successful statements leave no error behind, so what is read below comes from the duplicate
    // 1 in the UNIQUE column.
    EXPECT_TRUE(coordinator->lastDatabaseError().isNull());
    ZRError error;
    EXPECT_FALSE(coordinator->executeSQL(QStringLiteral("INSERT INTO t VALUES (1)"), {}, &error));
    // The parts of the error have separate sources: the domain is the coordinator's class name,
    // the code is SQLite's result, the description is a general sentence and the reason carries
    // SQLite's own message.
    EXPECT_EQ(error.domain(), QStringLiteral("TestStoreCoordinator"));
    EXPECT_EQ(error.code(), SQLITE_CONSTRAINT);
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("An error occurred while saving object to the database"));
    EXPECT_TRUE(error.localizedFailureReason().contains(QStringLiteral("UNIQUE")));
}

class ZRTestController : public ZRManagedObjectsController {
public:
    using ZRManagedObjectsController::ZRManagedObjectsController;
    // The same text that the factory is registered under and that the lookups below ask for.
    QString className() const override { return QStringLiteral("ZRTestController"); }
};

TEST(CoordinatorControllers, OneControllerPerClassUntilRemoved)
{
    ZRManagedObjectsController::registerControllerClass(
        QStringLiteral("ZRTestController"), [](const std::shared_ptr<ZRPersistentStoreCoordinator>& c, bool notify) {
            return std::make_shared<ZRTestController>(c, nullptr, notify);
        });
    // Held by a shared_ptr because the factory takes one, and the controller it makes must point
    // back to this very coordinator.
    auto coordinator = std::make_shared<ZRPersistentStoreCoordinator>();
    const auto first = coordinator->controllerOfClass(QStringLiteral("ZRTestController"));
    ASSERT_TRUE(first);
    // The first lookup built the controller through the factory; later ones return that same
    // object. A name with no factory gives null.
    EXPECT_EQ(coordinator->controllerOfClass(QStringLiteral("ZRTestController")), first);
    EXPECT_EQ(first->persistentStoreCoordinator(), coordinator);
    EXPECT_FALSE(coordinator->controllerOfClass(QStringLiteral("ZRUnknownController")));

    const auto replacement = std::make_shared<ZRTestController>(coordinator, nullptr, false);
    // Made directly and not through the factory. Registering it takes the place of the controller
    // cached under the same class name.
    coordinator->registerController(replacement);
    EXPECT_EQ(coordinator->controllerOfClass(QStringLiteral("ZRTestController")), replacement);
    EXPECT_TRUE(coordinator->removeControllerOfClass(QStringLiteral("ZRTestController")));
    EXPECT_FALSE(coordinator->removeControllerOfClass(QStringLiteral("ZRTestController")));
    // Removal empties the cache but not the class registry, so this lookup builds a new
    // controller. The old one is still held here, so the two cannot share an address.
    EXPECT_NE(coordinator->controllerOfClass(QStringLiteral("ZRTestController")), replacement);
    // The factory was registered for the class as a whole and not on this coordinator, so it would
    // outlive the test if it were not taken out.
    ZRManagedObjectsController::unregisterControllerClass(QStringLiteral("ZRTestController"));
}

} // namespace
