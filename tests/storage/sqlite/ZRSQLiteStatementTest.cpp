/*
 * Exercises the life of a statement: sorting its text into a kind, binding arguments, running,
 * reporting errors, and being cached and shared. Tables of cases drive the classification, binding
 * and failure checks, each running the same body on many inputs. The later tests follow one cached
 * statement through repeated runs, a close and reopen, schema changes made from outside, and locks
 * held by a second connection. Several fetch the statement by its exact text, since the text is
 * the key under which the database and statementForQuery share it.
 */
#include "ZRFoundation/storage/sqlite/ZRSQLiteStatement.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteDatabase.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteResultSet.h"
#include "platform/core/ZRError.h"
#include "tests/storage/StorageTestSupport.h"

#include <QDateTime>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>

using namespace zr::test::storage;

namespace {

struct ClassificationCase {
    const char* sql;
    ZRSQLiteStatementType type;
};

class StatementClassification : public ::testing::TestWithParam<ClassificationCase> { };

TEST_P(StatementClassification, ReadsTheKindFromTheTrimmedLowerCasedText)
{
    EXPECT_EQ(ZRSQLiteStatement::SQLiteStatementTypeForQuery(QString::fromUtf8(GetParam().sql)), GetParam().type);
}

// The kind follows the leading keyword, not what the statement does: WITH ... SELECT and EXPLAIN
// change no data here but still count as writes. Leading blanks, tabs and newlines are skipped
// first, so "  \n\tselect 1" is a read.
INSTANTIATE_TEST_SUITE_P(Texts, StatementClassification,
    ::testing::Values(ClassificationCase{"SELECT * FROM t", ZRSQLiteStatementTypeRead},
        ClassificationCase{"  \n\tselect 1", ZRSQLiteStatementTypeRead},
        ClassificationCase{"PRAGMA journal_mode;", ZRSQLiteStatementTypePragma},
        ClassificationCase{"pragma cache_size", ZRSQLiteStatementTypePragma},
        ClassificationCase{"WITH x AS (SELECT 1) SELECT * FROM x", ZRSQLiteStatementTypeWrite},
        ClassificationCase{"EXPLAIN SELECT 1", ZRSQLiteStatementTypeWrite},
        ClassificationCase{"INSERT INTO t VALUES (1)", ZRSQLiteStatementTypeWrite},
        ClassificationCase{"BEGIN IMMEDIATE TRANSACTION;", ZRSQLiteStatementTypeWrite}));

struct InsertionCase {
    const char* sql;
    bool insertion;
};

class InsertionDetection : public ::testing::TestWithParam<InsertionCase> { };

// Letter case does not matter, but leading space does: "  INSERT ..." is not seen as an insertion,
// although the classification above looks past such blanks. Text that must have its row id
// recorded should therefore begin with the keyword itself.
TEST_P(InsertionDetection, NeedsInsertAndABlankAtTheVeryStart)
{
    auto database = openDatabase();
    ASSERT_TRUE(database->executeSQL(QStringLiteral("CREATE TABLE t (a)")));
    auto statement = ZRSQLiteStatement::create(QString::fromUtf8(GetParam().sql), database);
    EXPECT_EQ(statement->isInsertion(), GetParam().insertion);
}

INSTANTIATE_TEST_SUITE_P(Texts, InsertionDetection,
    ::testing::Values(InsertionCase{"INSERT INTO t VALUES (1)", true},
        InsertionCase{"insert or replace into t VALUES (1)", true},
        InsertionCase{"INSERT OR IGNORE INTO t VALUES (1)", true}, InsertionCase{"  INSERT INTO t VALUES (1)", false},
        InsertionCase{"UPDATE t SET a = 1", false}));

// "name" becomes the suffix of the test's name, so it must be unique and made of letters, digits
// or underscores. "storedType" is compared with SQLite's typeof() and "quoted" with its quote().
struct BindingCase {
    const char* name;
    QVariant value;
    const char* storedType;
    const char* quoted;
};

class Binding : public ::testing::TestWithParam<BindingCase> { };

TEST_P(Binding, StoresEachKindOfValueAsItsSQLiteType)
{
    auto database = openDatabase();
    // Writing ?1 twice makes both functions look at the same parameter, so one argument is enough.
    auto rows = database->executeQuery(QStringLiteral("SELECT typeof(?1) AS t, quote(?1) AS q"), {GetParam().value});
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->count(), 1);
    EXPECT_EQ(rows->firstResult().value(QStringLiteral("t")).toString(), QString::fromUtf8(GetParam().storedType));
    EXPECT_EQ(rows->firstResult().value(QStringLiteral("q")).toString(), QString::fromUtf8(GetParam().quoted));
}

// Some choices are easy to miss. A null QString is stored as empty text, while an invalid QVariant
// and nullptr become NULL. Dates become seconds: 1500000000250 ms is stored as 1500000000.25. The
// largest quint64 does not fit SQLite's signed 64-bit integer, so it is kept as decimal text. A
// map turns into compact JSON. In the quoted forms SQL doubles each single quote, hence ''x'''.
INSTANTIATE_TEST_SUITE_P(Values, Binding,
    ::testing::Values(BindingCase{"true", QVariant(true), "integer", "1"},
        BindingCase{"false", QVariant(false), "integer", "0"}, BindingCase{"int", QVariant(int(-42)), "integer", "-42"},
        BindingCase{"int64", QVariant(qint64(1) << 40), "integer", "1099511627776"},
        BindingCase{"double", QVariant(1.5), "real", "1.5"}, BindingCase{"float", QVariant(2.5f), "real", "2.5"},
        BindingCase{"string", QVariant(QStringLiteral("h\u00e9llo 'x'")), "text", "'h\u00e9llo ''x'''"},
        BindingCase{"emptyString", QVariant(QString()), "text", "''"},
        BindingCase{"data", QVariant(QByteArray("\x00\x01\xff", 3)), "blob", "X'0001FF'"},
        BindingCase{"date", QVariant(QDateTime::fromMSecsSinceEpoch(1500000000250, Qt::UTC)), "real", "1500000000.25"},
        BindingCase{"invalid", QVariant(), "null", "NULL"},
        BindingCase{"nullptr", QVariant::fromValue(nullptr), "null", "NULL"},
        BindingCase{"unsigned64", QVariant(std::numeric_limits<quint64>::max()), "text", "'18446744073709551615'"},
        BindingCase{"map", QVariant(QVariantMap{{QStringLiteral("k"), 1}}), "text", "'{\"k\":1}'"},
        BindingCase{"url", QVariant(QUrl(QStringLiteral("https://example.org/a"))), "text", "'https://example.org/a'"}),
    [](const ::testing::TestParamInfo<BindingCase>& info) { return std::string(info.param.name); });

// "message" needs to be just a part of the error's description, whereas "code" must match exactly.
// "name" is used as the test's name suffix, as in BindingCase.
struct FailureCase {
    const char* name;
    const char* sql;
    QVariantList arguments;
    qint64 code;
    const char* message;
};

class ExecutionFailure : public ::testing::TestWithParam<FailureCase> { };

TEST_P(ExecutionFailure, AnswersNoWithTheErrorOfTheFailure)
{
    auto database = openDatabase();
    ASSERT_TRUE(database->executeSQL(QStringLiteral("CREATE TABLE t (a UNIQUE)")));
    // This row serves two cases: it makes the SELECT return a row, and it makes a second insertion
    // of 1 break the UNIQUE rule.
    ASSERT_TRUE(database->executeSQL(QStringLiteral("INSERT INTO t VALUES (1)")));
    // Has to exist before the failing calls so that their log lines are captured.
    CapturedLog log;
    ZRError error;
    // The third argument would receive the new row id; null says that the caller does not want it.
    EXPECT_FALSE(database->executeSQL(QString::fromUtf8(GetParam().sql), GetParam().arguments, nullptr, &error));
    EXPECT_EQ(error.domain(), ZRSQLiteDatabaseErrorDomain);
    EXPECT_EQ(error.code(), GetParam().code);
    EXPECT_TRUE(error.localizedDescription().contains(QString::fromUtf8(GetParam().message)))
        << error.localizedDescription().toStdString();
    // The short form reports the same failure instead of claiming success.
    EXPECT_FALSE(database->executeSQL(QString::fromUtf8(GetParam().sql), GetParam().arguments));
    EXPECT_TRUE(log.contains(QStringLiteral("DB ERROR: ")));
}

// The cases fail at different stages. "unpreparable" fails on compiling the SQL and
// "tooFewArguments" on binding; the other three get as far as stepping. There, a row where none is
// expected, a constraint (SQLite result 19) and a plain SQL error (result 1) each take a different
// path to their message, and the first two also have their own codes.
INSTANTIATE_TEST_SUITE_P(Statements, ExecutionFailure,
    ::testing::Values(FailureCase{"rowFromSelect", "SELECT a FROM t", {}, ZRSQLiteDatabaseErrorUnexpectedRow,
                          "Expected just one result row when executing statement 'SELECT a FROM t'"},
        FailureCase{"constraint", "INSERT INTO t VALUES (?)", {1}, ZRSQLiteDatabaseErrorUnexpectedResult,
            "SQL Unknown Error: 19"},
        FailureCase{"tooFewArguments", "INSERT INTO t VALUES (?)", {}, ZRSQLiteDatabaseErrorSQL,
            "Failed to bind arguments to statement 'INSERT INTO t VALUES (?)'"},
        FailureCase{"unpreparable", "INSERT INTO missing VALUES (1)", {}, ZRSQLiteDatabaseErrorSQL,
            "Failed to create statement from SQL: INSERT INTO missing VALUES (1)"},
        FailureCase{"runtimeError", "INSERT INTO t VALUES (abs(-9223372036854775807 - 1))", {},
            ZRSQLiteDatabaseErrorSQL, "SQL Error: 1 \"integer overflow\""}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST(ZRSQLiteStatement, InsertionRecordsTheRowIdAndAFailedOneTheNotFoundMarker)
{
    auto database = openDatabase();
    ASSERT_TRUE(database->executeSQL(QStringLiteral("CREATE TABLE t (ROWID INTEGER PRIMARY KEY, a UNIQUE)")));
    const QString insert = QStringLiteral("INSERT INTO t (ROWID, a) VALUES (?, ?)");
    qint64 rowID = 0;
    // 1 << 33 is 8589934592, too large for 32 bits, so a row id narrowed on its way out would not
    // match.
    ASSERT_TRUE(database->executeSQL(insert, {qint64(1) << 33, 1}, &rowID, nullptr));
    EXPECT_EQ(rowID, qint64(1) << 33);
    // Looks up the very statement that executeSQL just ran, so its recorded row id can be followed
    // through the next runs.
    auto statement = database->cachedStatementForQuery(insert);
    ASSERT_TRUE(statement);
    EXPECT_EQ(statement->insertedRowID(), qint64(1) << 33);

    rowID = 7;
    // Row id 5 is free, but a = 1 is already taken, so the UNIQUE column makes the insertion fail.
    EXPECT_FALSE(database->executeSQL(insert, {5, 1}, &rowID, nullptr));
    EXPECT_EQ(rowID, 7) << "a failed insertion leaves the caller's row id alone";
    // The marker replaces the row id of the earlier success, so a stale id cannot be mistaken for
    // the result of this run.
    EXPECT_EQ(statement->insertedRowID(), ZRSQLiteNotFound);

    ASSERT_TRUE(database->executeSQL(insert, {6, 2}, &rowID, nullptr));
    const QString update = QStringLiteral("UPDATE t SET a = 3 WHERE ROWID = 6");
    ASSERT_TRUE(database->executeSQL(update));
    // The update ran successfully, yet it is not an insertion and so records no row id.
    EXPECT_EQ(database->cachedStatementForQuery(update)->insertedRowID(), ZRSQLiteNotFound);
    EXPECT_EQ(statement->insertedRowID(), 6) << "an update does not touch the insertion's row id";
}

TEST(ZRSQLiteStatement, SharedTextsAreOneCachedStatementThatCountsItsUses)
{
    auto database = openDatabase();
    const QString query = QStringLiteral("SELECT 1 AS one");
    auto first = ZRSQLiteStatement::statementForQuery(query, database);
    auto second = ZRSQLiteStatement::statementForQuery(query, database);
    ASSERT_TRUE(first);
    // Compares pointers: both calls must hand out the same object, not two equal ones.
    EXPECT_EQ(first, second);
    database->executeQuery(query);
    database->executeQuery(query);
    // Two executeQuery calls make two uses; fetching the statement twice beforehand did not count.
    EXPECT_EQ(first->useCount(), 2);
    EXPECT_FALSE(first->inUse());
    EXPECT_TRUE(first->description().contains(QStringLiteral("# uses: 2, query: SELECT 1 AS one, non-nil: 1, db: ")));
    EXPECT_EQ(first->columnNameToIndexMap(), QStringList{QStringLiteral("one")});
    EXPECT_EQ(first->_columnIndexForName(QStringLiteral("one")), 0);
    // An unknown name gives -1 and not an error, so callers have to check before using it as a
    // column index.
    EXPECT_EQ(first->_columnIndexForName(QStringLiteral("two")), -1);
}

TEST(ZRSQLiteStatement, EachRunOfACachedStatementStoresTheTextsAndDataItWasGiven)
{
    // The bytes bound are read in place: the caller's values are gone by the
    // time a later run binds again, and a shorter text must not show the
    // rest of a longer one.
    auto database = openDatabase();
    ASSERT_TRUE(database->executeSQL(QStringLiteral("CREATE TABLE t (a TEXT, b BLOB, c TEXT)")));
    const QString insert = QStringLiteral("INSERT INTO t VALUES (?, ?, ?)");
    // The order matters: the short text and then the null one follow the longest, so leftover
    // bytes would show. The null QString is stored as empty text and still compares equal when
    // read back.
    const QStringList texts{QStringLiteral("a much longer first text \u00e9"), QStringLiteral("short"), QString()};
    for (int i = 0; i < texts.size(); ++i) {
        // The arguments are temporaries that die when this call ends. The blobs grow by one byte
        // per run, "x", "yy", "zzz", so a wrong length or old bytes would be noticed as well.
        ASSERT_TRUE(database->executeSQL(insert,
            {QString(texts.at(i)), QByteArray(i + 1, char('x' + i)), QVariant(QStringLiteral("row %1").arg(i))}));
    }
    // Row ids rise with each insertion into the new table, so this order matches the order of
    // "texts".
    const auto rows = database->executeQuery(QStringLiteral("SELECT a, b, c FROM t ORDER BY ROWID"));
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->count(), texts.size());
    for (int i = 0; i < texts.size(); ++i) {
        const QVariantMap row = rows->results().at(i);
        EXPECT_EQ(row.value(QStringLiteral("a")).toString(), texts.at(i)) << i;
        EXPECT_EQ(row.value(QStringLiteral("b")).toByteArray(), QByteArray(i + 1, char('x' + i))) << i;
        EXPECT_EQ(row.value(QStringLiteral("c")).toString(), QStringLiteral("row %1").arg(i)) << i;
    }
}

TEST(ZRSQLiteStatement, AStatementHeldAcrossACloseAndReopenPreparesAgainAndRuns)
{
    const QString path = databasePath();
    auto database = openDatabase(path);
    ASSERT_TRUE(database->executeSQL(QStringLiteral("CREATE TABLE t (a)")));
    ASSERT_TRUE(database->executeSQL(QStringLiteral("INSERT INTO t VALUES (41)")));
    // This reference keeps the statement object alive once the cache has dropped it.
    auto held = ZRSQLiteStatement::statementForQuery(QStringLiteral("SELECT a FROM t"), database);
    ASSERT_TRUE(held);

    ASSERT_TRUE(database->close());
    EXPECT_EQ(database->cachedStatementCount(), 0);
    // Only the SQLite handle is gone; the object still has its query text, from which it can be
    // prepared again.
    EXPECT_EQ(held->statementHandle(), nullptr) << "closing finalizes the cached statements";
    ASSERT_TRUE(database->open());
    // Inserted after the reopening, so reading 42 below shows that the held statement really runs
    // on the new connection.
    ASSERT_TRUE(database->executeSQL(QStringLiteral("INSERT INTO t VALUES (42)")));

    auto rows = ZRSQLiteResultSet::resultSetWithStatement(held);
    // The handle is null when this starts. The fill prepares it anew, with no call needed from the
    // holder.
    ASSERT_TRUE(rows->populateResultsForExecutionWithArguments({}));
    ASSERT_EQ(rows->count(), 2);
    EXPECT_EQ(rows->lastResult().value(QStringLiteral("a")).toLongLong(), 42);
    EXPECT_NE(held->statementHandle(), nullptr);
}

TEST(ZRSQLiteStatement, ACachedQuerySeesAColumnAddedByAnotherConnection)
{
    const QString path = databasePath();
    auto database = openDatabase(path);
    ASSERT_TRUE(database->executeSQL(QStringLiteral("CREATE TABLE t (a)")));
    ASSERT_TRUE(database->executeSQL(QStringLiteral("INSERT INTO t VALUES (1)")));
    // SQLite expands the star when it prepares the text, so the cached statement knows one column
    // until it is prepared again.
    const QString query = QStringLiteral("SELECT * FROM t");
    ASSERT_EQ(database->executeQuery(query)->firstResult().size(), 1);

    // Runs outside this connection, so nothing in the database object is told that the schema
    // changed.
    const CommandLineResult altered = runSqlite3(path, QStringLiteral("ALTER TABLE t ADD COLUMN b DEFAULT 'x';"));
    ASSERT_EQ(altered.exitCode, 0) << altered.errors.toStdString();

    // The default applies to the existing row too. To show it, the cached query must both return
    // two columns and have a name for the second.
    const QVariantMap row = database->executeQuery(query)->firstResult();
    EXPECT_EQ(row.value(QStringLiteral("b")).toString(), QStringLiteral("x"));

    // Same number of columns, new names: the rows follow the new names too.
    ASSERT_EQ(runSqlite3(path, QStringLiteral("ALTER TABLE t RENAME COLUMN a TO c;")).exitCode, 0);
    // The column count stays at 2, so comparing counts would not reveal that remembered names are
    // out of date. The old name "a" must be gone from the keys.
    const QVariantMap renamed = database->executeQuery(query)->firstResult();
    EXPECT_EQ(renamed.keys(), (QStringList{QStringLiteral("b"), QStringLiteral("c")}));
}

TEST(ZRSQLiteStatement, WithoutARetryLimitAWriteWaitsUntilAnotherConnectionLetsGo)
{
    const QString path = databasePath();
    auto database = openDatabase(path);
    ASSERT_TRUE(database->executeSQL(QStringLiteral("CREATE TABLE t (a)")));
    auto other = openDatabase(path);
    // While this transaction is open the first connection cannot write to the file.
    ASSERT_TRUE(other->beginExclusiveTransaction());
    ASSERT_TRUE(other->executeSQL(QStringLiteral("INSERT INTO t VALUES (1)")));

    // Zero means no limit: the write goes on retrying instead of giving up at once.
    database->setBusyRetryTimeout(0);
    std::atomic<bool> written{false};
    // The write blocks until the lock is released, so it needs its own thread; this one has to
    // stay free to commit.
    std::thread writer([&] { written = database->executeSQL(QStringLiteral("INSERT INTO t VALUES (2)")); });
    // Longer than one busy timeout plus one retry pause.
    zr::test::runMainLoopFor(std::chrono::milliseconds(1300));
    EXPECT_FALSE(written.load());
    // Must come before the join: the writer cannot finish while the lock is held, so joining first
    // would wait forever.
    ASSERT_TRUE(other->commitTransaction());
    writer.join();
    EXPECT_TRUE(written.load());
    // One row from each connection, so the delayed write was neither lost nor applied twice.
    EXPECT_EQ(*database->countForTable(QStringLiteral("t"), QString(), {}), 2);
}

TEST(ZRSQLiteStatement, PastItsRetryLimitABusyWriteFailsWithTheBusyCode)
{
    const QString path = databasePath();
    auto database = openDatabase(path);
    ASSERT_TRUE(database->executeSQL(QStringLiteral("CREATE TABLE t (a)")));
    auto other = openDatabase(path);
    ASSERT_TRUE(other->beginExclusiveTransaction());

    // With a limit set, the write gives up by itself. It can run on this thread because it returns
    // although the lock is not released until after the checks.
    database->setBusyRetryTimeout(1);
    ZRError error;
    EXPECT_FALSE(database->executeSQL(QStringLiteral("INSERT INTO t VALUES (2)"), {}, nullptr, &error));
    // Busy has its own code, so callers can tell a lock that may clear from an SQL error.
    EXPECT_EQ(error.code(), ZRSQLiteDatabaseErrorBusy);
    EXPECT_EQ(error.localizedDescription(),
        QStringLiteral("Database busy, failed to step through statement 'INSERT INTO t VALUES (2)'"));
    ASSERT_TRUE(other->rollbackTransaction());
}

TEST(ZRSQLiteStatement, TwoThreadsUsingOneTextRunOneAfterTheOther)
{
    auto database = openDatabase();
    auto statement = ZRSQLiteStatement::statementForQuery(QStringLiteral("SELECT 1"), database);
    ASSERT_TRUE(statement);
    // "inside" counts the threads now within use(), and "mostInside" keeps the highest count
    // reached. If both threads got in together, the counts would be 1 and 2 and the maximum would
    // stay 2.
    std::atomic<int> inside{0};
    std::atomic<int> mostInside{0};
    auto work = [&] {
        for (int i = 0; i < 50; ++i) {
            statement->use([&] {
                const int now = ++inside;
                int seen = mostInside.load();
                // Raises the maximum without a lock. A failed exchange reloads "seen", so the loop
                // ends once this count is stored or another thread has stored one at least as
                // high.
                while (now > seen && !mostInside.compare_exchange_weak(seen, now)) { }
                // Gives the other thread a chance to run while this one is still inside, which
                // makes an overlap more likely to be caught.
                std::this_thread::yield();
                --inside;
                // Done within use(), while this thread still has the statement to itself.
                statement->_reset();
            });
        }
    };
    std::thread a(work);
    std::thread b(work);
    a.join();
    b.join();
    // Exactly 1 after 100 uses shows both that the work ran and that no two uses overlapped.
    EXPECT_EQ(mostInside.load(), 1);
}

} // namespace
