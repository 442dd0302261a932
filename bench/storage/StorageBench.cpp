// The connection layer against the same work done with plain sqlite3_* calls,
// in one run: 100k insertions in one transaction through the statement cache,
// and 100k point reads by row id. The raw side comes twice: handling the same
// Qt values (strings in, row maps out) as the layer does, and as plain C. After
// the runs the layer/raw time ratios are printed (the goal is at most 1.3).

#include "ZRFoundation/storage/sqlite/ZRSQLiteDatabase.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteResultSet.h"
#include "bench/RatioReporter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <string>

namespace {

// Used for the rows inserted per iteration, the reads per iteration, the length of the uuid list
// and the range of rowAt, so the four stay in step.
constexpr int rowCount = 100000;

// The directory is made on first use and removed with its contents when the static is destroyed at
// program exit.
QTemporaryDir& scratch()
{
    static QTemporaryDir dir;
    return dir;
}

// Removes the database and the WAL and shared-memory files SQLite keeps beside it, so each caller
// starts without old tables or log. A file that does not exist is no problem: remove() then
// returns false, which is ignored.
QString freshPath(const char* name)
{
    const QString path = QDir(scratch().path()).filePath(QString::fromLatin1(name));
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
    return path;
}

// An INTEGER PRIMARY KEY is the row id itself. The insertion leaves it out, so SQLite numbers the
// rows of an empty table from 1, and the row made in loop step i gets row id i + 1.
const char* const createTable
    = "CREATE TABLE item (ROWID INTEGER PRIMARY KEY, uuid TEXT, title TEXT, n INTEGER, w REAL)";
const char* const insertRow = "INSERT INTO item (uuid, title, n, w) VALUES (?, ?, ?, ?)";
// The raw readers fetch these columns by position: 0 uuid, 1 title, 2 n, 3 w. A change of order
// here has to be made there too.
const char* const selectRow = "SELECT uuid, title, n, w FROM item WHERE ROWID = ?";

// Made once, outside the timed runs, so formatting them costs no side anything.
const QStringList& uuids()
{
    // The number is padded with zeros to 12 digits, so 42 ends in 000000000042 and each string has
    // 36 characters, the same text that insertRawC formats.
    static const QStringList list = [] {
        QStringList made;
        made.reserve(rowCount);
        for (int i = 0; i < rowCount; ++i)
            made.append(QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0')));
        return made;
    }();
    return list;
}

// Valid for i from 0 to rowCount - 1. The reference points into the static list and stays good
// until program exit.
const QString& uuidFor(int i)
{
    return uuids().at(i);
}

// The layer opens with WAL and its recommended page cache; the raw connection
// gets the same settings so the two do the same work.
sqlite3* openRaw(const QString& path)
{
    // The caller owns the returned handle and closes it. The cache size lasts for this connection
    // alone and must be set on each open, whereas WAL mode is recorded in the database file.
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    sqlite3_busy_timeout(db, 500);
    const std::string cache = "PRAGMA cache_size = " + std::to_string(ZRSQLiteDatabase::recommendedCacheSize());
    sqlite3_exec(db, cache.c_str(), nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    return db;
}

// One transaction spans all rows, so the cost of a commit is paid once and is part of the timed
// work. The SQL string is built once and passed unchanged for each row, which lets the statement
// cache find the prepared statement again.
void insertLayer(ZRSQLiteDatabase& db)
{
    db.beginImmediateTransaction();
    const QString sql = QString::fromLatin1(insertRow);
    // Step i stores n = i and w = i / 2, so step 3 gives n = 3 and w = 1.5. The raw versions bind
    // the same numbers.
    for (int i = 0; i < rowCount; ++i)
        db.executeSQL(sql, {uuidFor(i), QStringLiteral("Title of row"), i, i * 0.5});
    db.commitTransaction();
}

// Prepares once, then binds, steps and resets per row. readPath also fills its file with this
// function, so a change to the values here changes what the read benchmarks see.
void insertRaw(sqlite3* db)
{
    sqlite3_exec(db, "BEGIN IMMEDIATE TRANSACTION", nullptr, nullptr, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, insertRow, -1, &statement, nullptr);
    for (int i = 0; i < rowCount; ++i) {
        // The same values, converted from the same Qt strings, as the layer binds.
        const QByteArray uuid = uuidFor(i).toUtf8();
        const QByteArray title = QStringLiteral("Title of row").toUtf8();
        // SQLITE_TRANSIENT makes SQLite take its own copy of the text, because the byte arrays are
        // gone at the end of this loop step. The sizes are in bytes of UTF-8, not in characters.
        sqlite3_bind_text(statement, 1, uuid.constData(), int(uuid.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, 2, title.constData(), int(title.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(statement, 3, i);
        sqlite3_bind_double(statement, 4, i * 0.5);
        sqlite3_step(statement);
        // A statement that has been stepped must be reset before it can be bound again. The reset
        // keeps the old bindings, but the next step overwrites all four.
        sqlite3_reset(statement);
    }
    // The statement has to be finalized before the caller closes the connection, since
    // sqlite3_close refuses while one is still open.
    sqlite3_finalize(statement);
    sqlite3_exec(db, "COMMIT TRANSACTION", nullptr, nullptr, nullptr);
}

// The plain C form: the values never exist as Qt strings.
void insertRawC(sqlite3* db)
{
    sqlite3_exec(db, "BEGIN IMMEDIATE TRANSACTION", nullptr, nullptr, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, insertRow, -1, &statement, nullptr);
    // The formatted text takes 36 characters and a terminating zero, 37 bytes in all, so it fits.
    char uuid[40];
    for (int i = 0; i < rowCount; ++i) {
        std::snprintf(uuid, sizeof uuid, "00000000-0000-4000-8000-%012d", i);
        // The length -1 lets SQLite read up to the terminating zero. The copy made by
        // SQLITE_TRANSIENT matters here because the same buffer is overwritten for the next row.
        sqlite3_bind_text(statement, 1, uuid, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, 2, "Title of row", -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(statement, 3, i);
        sqlite3_bind_double(statement, 4, i * 0.5);
        sqlite3_step(statement);
        sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    sqlite3_exec(db, "COMMIT TRANSACTION", nullptr, nullptr, nullptr);
}

void BM_InsertLayer(benchmark::State& state)
{
    for (auto _ : state) {
        // The clock stands still while the file is removed, opened and given its table, and again
        // while it is closed, since closing the last WAL connection copies the log back into the
        // database. What remains timed is insertLayer with its commit.
        state.PauseTiming();
        const QString path = freshPath("layer-insert.db");
        auto db = ZRSQLiteDatabase::databaseWithPath(path);
        db->openUsingJournalMode(ZRSQLiteJournalModeWAL);
        db->executeSQL(QString::fromLatin1(createTable));
        state.ResumeTiming();
        insertLayer(*db);
        state.PauseTiming();
        db->close();
        state.ResumeTiming();
    }
    // Five iterations of 100,000 rows give 500,000 items, so the reported rate is rows per second,
    // not passes per second.
    state.SetItemsProcessed(state.iterations() * rowCount);
}

void BM_InsertRaw(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = freshPath("raw-insert.db");
        // Opened anew for each iteration on a file just removed, so the table is empty and the row
        // ids start at 1 each time, as on the layer's side.
        sqlite3* db = openRaw(path);
        sqlite3_exec(db, createTable, nullptr, nullptr, nullptr);
        state.ResumeTiming();
        insertRaw(db);
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * rowCount);
}

void BM_InsertRawC(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = freshPath("rawc-insert.db");
        sqlite3* db = openRaw(path);
        sqlite3_exec(db, createTable, nullptr, nullptr, nullptr);
        state.ResumeTiming();
        // Differs from BM_InsertRaw in this call alone, so the gap between the two is the cost of
        // handling the values as Qt strings.
        insertRawC(db);
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * rowCount);
}

// One file with 100k rows shared by both point-read benchmarks.
const QString& readPath()
{
    // The lambda runs on the first call, which the read benchmarks make before their timed loops,
    // so filling the table is not part of a measurement. Later calls just return the path.
    static const QString path = [] {
        const QString p = freshPath("reads.db");
        sqlite3* db = openRaw(p);
        sqlite3_exec(db, createTable, nullptr, nullptr, nullptr);
        insertRaw(db);
        sqlite3_close(db);
        return p;
    }();
    return path;
}

// A cheap scrambled order, the same for both.
int rowAt(int i)
{
    // 7919 shares no factor with 100,000, so i from 0 to 99,999 visits each row exactly once. Step
    // 0 gives row 1, step 1 row 7920, and step 13 gives 102,947 % 100,000 + 1 = 2948. The added 1
    // is there because row ids start at 1.
    return int((qint64(i) * 7919) % rowCount) + 1;
}

void BM_PointReadLayer(benchmark::State& state)
{
    auto db = ZRSQLiteDatabase::databaseWithPath(readPath());
    db->openUsingJournalMode(ZRSQLiteJournalModeWAL);
    const QString sql = QString::fromLatin1(selectRow);
    for (auto _ : state) {
        // Each row is read once, so the sum of n comes to 0 + 1 + ... + 99,999 = 4,999,950,000,
        // which needs 64 bits. It uses the values read, so the compiler cannot drop the work.
        qint64 sum = 0;
        for (int i = 0; i < rowCount; ++i) {
            // Each read passes the SQL text again, so looking up the prepared statement is part of
            // the measured cost; the raw side holds on to its statement instead.
            const std::shared_ptr<ZRSQLiteResultSet> rows = db->executeQuery(sql, {rowAt(i)});
            sum += rows->firstResult().value(QStringLiteral("n")).toLongLong();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * rowCount);
}

void BM_PointReadRaw(benchmark::State& state)
{
    sqlite3* db = openRaw(readPath());
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, selectRow, -1, &statement, nullptr);
    for (auto _ : state) {
        qint64 sum = 0;
        for (int i = 0; i < rowCount; ++i) {
            sqlite3_bind_int64(statement, 1, rowAt(i));
            // The same row map as the layer builds, so both hand back the row.
            QVariantMap row;
            // The row id is unique, so the first step gives the row and the second reports the
            // end. A missing row would leave the map empty and add 0 to the sum.
            while (sqlite3_step(statement) == SQLITE_ROW) {
                // The text pointer belongs to SQLite and is valid until the next step or reset.
                // fromUtf8 copies the characters, so the map may outlive it.
                row.insert(QStringLiteral("uuid"),
                    QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))));
                row.insert(QStringLiteral("title"),
                    QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 1))));
                row.insert(QStringLiteral("n"), qint64(sqlite3_column_int64(statement, 2)));
                row.insert(QStringLiteral("w"), sqlite3_column_double(statement, 3));
            }
            sqlite3_reset(statement);
            sum += row.value(QStringLiteral("n")).toLongLong();
        }
        benchmark::DoNotOptimize(sum);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * rowCount);
}

void BM_PointReadRawC(benchmark::State& state)
{
    sqlite3* db = openRaw(readPath());
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, selectRow, -1, &statement, nullptr);
    for (auto _ : state) {
        qint64 sum = 0;
        for (int i = 0; i < rowCount; ++i) {
            sqlite3_bind_int64(statement, 1, rowAt(i));
            while (sqlite3_step(statement) == SQLITE_ROW) {
                // The columns that do not go into the sum are still fetched, and DoNotOptimize
                // keeps those calls, so all four are read as in the other two versions.
                benchmark::DoNotOptimize(sqlite3_column_text(statement, 0));
                benchmark::DoNotOptimize(sqlite3_column_text(statement, 1));
                sum += sqlite3_column_int64(statement, 2);
                benchmark::DoNotOptimize(sqlite3_column_double(statement, 3));
            }
            sqlite3_reset(statement);
        }
        benchmark::DoNotOptimize(sum);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * rowCount);
}

// The fixed count becomes part of the reported name, as in BM_InsertLayer/iterations:5. main asks
// for the results by these names, so a new count has to be entered there as well.
BENCHMARK(BM_InsertLayer)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_InsertRaw)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_InsertRawC)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PointReadLayer)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PointReadRaw)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PointReadRawC)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    // The layer sets SQLite's threading mode before anything opens a connection.
    ZRSQLiteDatabase::databaseWithPath(QStringLiteral(":memory:"));
    // Builds the list now. Otherwise the first insertion would format 100,000 strings while the
    // clock is running.
    uuids();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    // The reporter has to see the runs before a ratio can be printed, so the printRatio calls come
    // after this one. The layer is named first and the raw side second.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_InsertLayer/iterations:5", "BM_InsertRaw/iterations:5", " (goal <= 1.30)");
    reporter.printRatio("BM_InsertLayer/iterations:5", "BM_InsertRawC/iterations:5", " (goal <= 1.30)");
    reporter.printRatio("BM_PointReadLayer/iterations:5", "BM_PointReadRaw/iterations:5", " (goal <= 1.30)");
    reporter.printRatio("BM_PointReadLayer/iterations:5", "BM_PointReadRawC/iterations:5", " (goal <= 1.30)");
    benchmark::Shutdown();
    return 0;
}
