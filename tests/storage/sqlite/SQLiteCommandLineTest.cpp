// The layer's files are plain SQLite files: the sqlite3 command-line tool
// reads what the layer writes and the layer reads what the tool writes.

#include "ZRFoundation/storage/sqlite/ZRSQLiteDatabase.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteResultSet.h"
#include "tests/storage/StorageTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace zr::test::storage;

namespace {

TEST(SQLiteCommandLine, ReadsTheLayersSchemaJournalModeAndValues)
{
    const QString path = databasePath();
    auto database = openDatabase(path);
    // The ROWID column and the UNIQUE NOT NULL on uuid are not requested here; they show up in the
    // schema text checked at the end.
    ASSERT_TRUE(database->createTableWithName(QStringLiteral("Item"),
        {QStringLiteral("uuid"), QStringLiteral("big"), QStringLiteral("real"), QStringLiteral("text"),
            QStringLiteral("data"), QStringLiteral("flag"), QStringLiteral("gone")},
        {QStringLiteral("TEXT"), QStringLiteral("INTEGER"), QStringLiteral("REAL"), QStringLiteral("TEXT"),
            QStringLiteral("BLOB"), QStringLiteral("INTEGER"), QStringLiteral("TEXT")}));
    // Values picked to expose conversions: 1 << 40 needs more than 32 bits, 0.125 is exact in
    // binary, the text has a non-ASCII letter and apostrophes, and the byte array needs its
    // explicit length because it starts with a zero byte.
    ASSERT_NE(database->insertIntoTable(QStringLiteral("Item"),
                  {QStringLiteral("uuid"), QStringLiteral("big"), QStringLiteral("real"), QStringLiteral("text"),
                      QStringLiteral("data"), QStringLiteral("flag"), QStringLiteral("gone")},
                  {QStringLiteral("A"), qint64(1) << 40, 0.125, QStringLiteral("caf\u00e9 'quoted'"),
                      QByteArray("\x00\xfe", 2), true, QVariant()}),
        ZRSQLiteNotFound);

    // While the layer keeps its connection open, the tool sees committed rows
    // through the write-ahead log.
    const CommandLineResult live = runSqlite3(path,
        QStringLiteral(
            "SELECT quote(big), quote(real), quote(text), quote(data), quote(flag), quote(gone) FROM Item;"));
    ASSERT_EQ(live.exitCode, 0) << live.errors.toStdString();
    // SQLite's quote() renders by storage class, so this checks types as well as values: text
    // comes back in quotes with its apostrophes doubled, the blob as X'00FE', true as the integer
    // 1 and the invalid QVariant as NULL.
    EXPECT_EQ(live.output, QStringLiteral("1099511627776|0.125|'caf\u00e9 ''quoted'''|X'00FE'|1|NULL"));

    ASSERT_TRUE(database->close());
    // Write-ahead logging is recorded in the database file, so a new connection reports wal even
    // after the layer has closed its own.
    const CommandLineResult schema = runSqlite3(path, QStringLiteral("PRAGMA journal_mode;\n.schema Item\n"));
    ASSERT_EQ(schema.exitCode, 0) << schema.errors.toStdString();
    // SQLite keeps the text of the CREATE statement, so the comparison is exact down to the space
    // before the first comma.
    EXPECT_EQ(schema.output,
        QStringLiteral("wal\nCREATE TABLE Item (ROWID INTEGER PRIMARY KEY , uuid TEXT UNIQUE NOT NULL, big "
                       "INTEGER, real REAL, text TEXT, data BLOB, flag INTEGER, gone TEXT);"));
    const CommandLineResult integrity = runSqlite3(path, QStringLiteral("PRAGMA integrity_check;"));
    EXPECT_EQ(integrity.output, QStringLiteral("ok"));
}

TEST(SQLiteCommandLine, TheLayerReadsWhatTheToolWrites)
{
    const QString path = databasePath();
    // 9007199254740993 is 2^53 + 1, which a double cannot hold: a detour through double would give
    // ...992. The second value is the smallest 64-bit integer, and the text mixes a two-byte and a
    // three-byte UTF-8 character.
    const CommandLineResult written = runSqlite3(path,
        QStringLiteral("PRAGMA journal_mode = WAL;\n"
                       "CREATE TABLE Item (ROWID INTEGER PRIMARY KEY, big INTEGER, real REAL, text TEXT, data BLOB);\n"
                       "INSERT INTO Item VALUES (9007199254740993, -9223372036854775808, 1e-3, 'ü€', x'DEADBEEF');\n"));
    ASSERT_EQ(written.exitCode, 0) << written.errors.toStdString();

    auto database = openDatabase(path, QString());
    // This mode was set by the tool and is read back from the file.
    EXPECT_EQ(database->journalMode(), QStringLiteral("wal"));
    // ROWID is listed because the table declares it as an ordinary named column.
    EXPECT_EQ(database->columnsForTable(QStringLiteral("Item")),
        (QStringList{QStringLiteral("ROWID"), QStringLiteral("big"), QStringLiteral("real"), QStringLiteral("text"),
            QStringLiteral("data")}));
    // An empty column list selects every column, as the checks on the row below rely on.
    auto rows = database->selectFromTable(QStringLiteral("Item"), QStringList());
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->count(), 1);
    const QVariantMap row = rows->firstResult();
    EXPECT_EQ(row.value(QStringLiteral("ROWID")).toLongLong(), 9007199254740993);
    EXPECT_EQ(row.value(QStringLiteral("big")).toLongLong(), std::numeric_limits<qint64>::min());
    EXPECT_EQ(row.value(QStringLiteral("real")).toDouble(), 1e-3);
    EXPECT_EQ(row.value(QStringLiteral("text")).toString(), QStringLiteral("\u00fc\u20ac"));
    EXPECT_EQ(row.value(QStringLiteral("data")).toByteArray(), QByteArray::fromHex("DEADBEEF"));
}

TEST(SQLiteCommandLine, ReadersSeeOnlyCommittedDataWhileAWriterWorks)
{
    const QString path = databasePath();
    auto database = openDatabase(path);
    ASSERT_TRUE(database->executeSQL(QStringLiteral("CREATE TABLE t (a)")));
    ASSERT_TRUE(database->executeSQL(QStringLiteral("INSERT INTO t VALUES (0)")));

    // An immediate transaction takes SQLite's write lock at its start, not at the first insert, so
    // the lock is held throughout the reads below.
    ASSERT_TRUE(database->beginImmediateTransaction());
    for (int i = 1; i <= 10; ++i)
        ASSERT_TRUE(database->executeSQL(QStringLiteral("INSERT INTO t VALUES (?)"), {i}));
    // The tool and a second connection read the last committed state and are not
    // held up by the open write transaction.
    EXPECT_EQ(runSqlite3(path, QStringLiteral("SELECT count(*) FROM t;")).output, QStringLiteral("1"));
    // Opened while the write transaction is still pending, so opening a connection must not need
    // the write lock either.
    auto reader = openDatabase(path);
    EXPECT_EQ(*reader->countForTable(QStringLiteral("t"), QString(), {}), 1);
    ASSERT_TRUE(database->commitTransaction());

    // One row from before the transaction plus ten from the loop.
    EXPECT_EQ(runSqlite3(path, QStringLiteral("SELECT count(*) FROM t;")).output, QStringLiteral("11"));
    // The same connection that counted 1 now counts 11, so its earlier read did not leave it
    // pinned to an old snapshot.
    EXPECT_EQ(*reader->countForTable(QStringLiteral("t"), QString(), {}), 11);
}

TEST(SQLiteCommandLine, ConcurrentReadersNeverSeeAHalfWrittenBatch)
{
    const QString path = databasePath();
    auto writer = openDatabase(path);
    ASSERT_TRUE(writer->executeSQL(QStringLiteral("CREATE TABLE t (batch, a)")));
    // All four reader threads share this single connection, while the writer has its own.
    auto reader = openDatabase(path);

    constexpr int batches = 20;
    constexpr int batchSize = 25;
    std::atomic<bool> done{false};
    // The threads only count violations; the expectations are checked on the main thread after
    // they have joined.
    std::atomic<int> torn{0};
    std::atomic<int> backwards{0};
    std::atomic<int> reads{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&] {
            // Kept per thread, so each reader compares a count only with its own previous one.
            qint64 last = 0;
            while (!done.load()) {
                // A failed count becomes -1 and cannot slip through: -1 % 25 is -1 in C++, so it
                // is counted as torn, and being below last it is counted as backwards too.
                const qint64 count = reader->countForTable(QStringLiteral("t"), QString(), {}).value_or(-1);
                if (count % batchSize != 0)
                    ++torn;
                // Rows are never deleted here, so a smaller count would mean that a reader went
                // back to an older state.
                if (count < last)
                    ++backwards;
                last = count;
                ++reads;
            }
        });
    }
    // Each pass commits 25 rows at once, so the committed totals are 0, 25, 50 and so on up to
    // 500; a count such as 37 could only come from a partly visible batch.
    for (int b = 0; b < batches; ++b) {
        ASSERT_TRUE(writer->beginImmediateTransaction());
        for (int i = 0; i < batchSize; ++i)
            ASSERT_TRUE(writer->executeSQL(QStringLiteral("INSERT INTO t VALUES (?, ?)"), {b, i}));
        ASSERT_TRUE(writer->commitTransaction());
        // The command-line tool is one more reader from another process.
        const qint64 seen = runSqlite3(path, QStringLiteral("SELECT count(*) FROM t;")).output.toLongLong();
        EXPECT_EQ(seen % batchSize, 0);
        // Also catches a failed tool run: output that is not a number converts to 0, which passes
        // the remainder check but is below 25 even in the first pass.
        EXPECT_GE(seen, (b + 1) * batchSize);
    }
    // Has to be set before joining, since the reader loops end only when they see it.
    done = true;
    for (std::thread& thread : readers)
        thread.join();
    // Without this, the two zero checks below would also pass if no reader had ever run.
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(backwards.load(), 0);
    EXPECT_EQ(*reader->countForTable(QStringLiteral("t"), QString(), {}), batches * batchSize);
}

} // namespace
