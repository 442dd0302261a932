// Lookups by uuid through the files controller against their plain
// counterparts, in one run: 100k hits answered by the identity map against a
// std::unordered_map of the same objects, and 100k misses (the map emptied
// first) that read each row and make its live object against a prepared
// SELECT by uuid that reads the same row with sqlite3_column_* into the plain
// fields of a struct (the old baseline read it into a map of its columns, and
// is printed beside).

#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteValues.h"
#include "ZRFoundation/storage/store/ZREntityModel.h"
#include "bench/BenchCoordinator.h"
#include "bench/RatioReporter.h"
#include "bench/RawRows.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <unordered_map>
#include <vector>

namespace {

// Sets the rows written, the lookups in one pass and the count that the plain SELECT checks itself
// against, so the three stay equal when it changes.
constexpr int recordCount = 100000;

// Made on first use and deleted with its contents at exit. library() first calls this while
// building its own static, so the coordinator there is destroyed before the directory that holds
// its database.
QTemporaryDir& scratch()
{
    static QTemporaryDir dir;
    return dir;
}

// Index 42 gives 00000000-0000-4000-8000-000000000042. The list is built once, so the timed loops
// walk finished strings, and row i of the table has the uuid at index i.
const std::vector<QString>& uuids()
{
    static const std::vector<QString> made = [] {
        std::vector<QString> list;
        list.reserve(recordCount);
        for (int i = 0; i < recordCount; ++i)
            list.push_back(QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0')));
        return list;
    }();
    return made;
}

// The library with its file records, written once with raw inserts.
std::shared_ptr<bench::BenchCoordinator> library()
{
    // The first call fills the database and later calls return the same coordinator, so each
    // benchmark here reads the same rows.
    static const std::shared_ptr<bench::BenchCoordinator> made = [] {
        auto coordinator = bench::BenchCoordinator::library(QDir(scratch().path()).filePath(QStringLiteral("files.db")));
        sqlite3* db = coordinator->db()->databaseHandle();
        // One transaction around the inserts. Without it SQLite would commit each of the 100,000
        // rows on its own.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db,
            "INSERT INTO PDF (uuid, created_at, object_id, path, md5, mime_type, is_primary) VALUES (?, ?, ?, ?, ?, "
            "'application/pdf', 1)",
            -1, &insert, nullptr);
        for (int i = 0; i < recordCount; ++i) {
            const QByteArray uuid = uuids()[i].toUtf8();
            const QByteArray path = QStringLiteral("/library/files/%1.pdf").arg(i).toUtf8();
            // A distinct 32-digit hex text for each row, not a digest of any file: i = 1 gives
            // 7919, which is 1eef in hex, with 28 zeros before it.
            const QByteArray md5 = QByteArray::number(i * 7919L, 16).rightJustified(32, '0');
            // SQLITE_TRANSIENT makes SQLite copy the bytes at once. The byte arrays die at the end
            // of each pass, while bindings outlive the reset.
            sqlite3_bind_text(insert, 1, uuid.constData(), int(uuid.size()), SQLITE_TRANSIENT);
            sqlite3_bind_double(insert, 2, 1.6e9 + i);
            // The object_id column gets the row's own uuid, so it is as distinct as the uuid
            // column.
            sqlite3_bind_text(insert, 3, uuid.constData(), int(uuid.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 4, path.constData(), int(path.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 5, md5.constData(), int(md5.size()), SQLITE_TRANSIENT);
            sqlite3_step(insert);
            // Makes the statement ready to run again. A reset keeps the old bindings, but the five
            // parameters are bound anew in each pass.
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        return coordinator;
    }();
    return made;
}

std::shared_ptr<ZRPDFsController> files()
{
    // The lookup goes by class name, and the cast gives the callers the type whose methods they
    // need.
    return std::dynamic_pointer_cast<ZRPDFsController>(library()->controllerOfClass(ZRPDFsController::controllerClassName));
}

void BM_ControllerHits(benchmark::State& state)
{
    const auto controller = files();
    // Called ahead of the timed loop, so that the cost of loading is not counted among the hits.
    controller->allObjects();
    for (auto _ : state) {
        for (const QString& uuid : uuids())
            benchmark::DoNotOptimize(controller->objectWithUUID(uuid));
    }
    // Turns the run into lookups per second: 5 iterations of 100,000 make 500,000 items.
    state.SetItemsProcessed(state.iterations() * recordCount);
}
// The fixed count becomes part of the reported name, "BM_ControllerHits/iterations:5". main asks
// for the results by these full names, so a count changed here must be changed there too.
BENCHMARK(BM_ControllerHits)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PlainMapHits(benchmark::State& state)
{
    // Holds the same objects under the same keys as the controller's lookups, and is filled before
    // timing starts.
    std::unordered_map<QString, std::shared_ptr<ZRManagedObject>> plain;
    for (const std::shared_ptr<ZRManagedObject>& object : files()->allObjects())
        plain.emplace(object->uuid(), object);
    for (auto _ : state) {
        for (const QString& uuid : uuids()) {
            const auto found = plain.find(uuid);
            // Both branches become a shared_ptr by value, so a hit also pays for copying the
            // pointer and its reference count, not just for the find.
            benchmark::DoNotOptimize(found == plain.end() ? nullptr : found->second);
        }
    }
    state.SetItemsProcessed(state.iterations() * recordCount);
}
BENCHMARK(BM_PlainMapHits)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ControllerMisses(benchmark::State& state)
{
    const auto controller = files();
    for (auto _ : state) {
        // Emptying the context is needed in each iteration, or the second one would find the
        // objects made by the first. The pause keeps that work out of the time. Within a pass each
        // uuid is asked for once.
        state.PauseTiming();
        controller->resetObjectContext();
        state.ResumeTiming();
        for (const QString& uuid : uuids())
            benchmark::DoNotOptimize(controller->objectWithUUID(uuid));
    }
    state.SetItemsProcessed(state.iterations() * recordCount);
}
BENCHMARK(BM_ControllerMisses)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RawSelectPlain(benchmark::State& state)
{
    sqlite3* db = library()->db()->databaseHandle();
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM PDF WHERE uuid = ? LIMIT 1;", -1, &select, nullptr);
    // The layout is worked out once from the prepared statement, before the timed loop, and then
    // serves each row read.
    const bench::PlainLayout layout = bench::plainLayout(select);
    // SkipWithError before the loop makes the loop run no pass, so a row that does not fit the
    // struct is never read into it.
    if (!bench::PlainSmallRow::holds(layout))
        state.SkipWithError("the file row has more columns than the plain struct");
    qsizetype found = 0;
    for (auto _ : state) {
        // Starts again in each pass, so after three passes the count is 100,000 and not 300,000
        // when it is compared below.
        found = 0;
        for (const QString& uuid : uuids()) {
            const QByteArray key = uuid.toUtf8();
            sqlite3_bind_text(select, 1, key.constData(), int(key.size()), SQLITE_TRANSIENT);
            bench::PlainSmallRow row;
            if (sqlite3_step(select) == SQLITE_ROW) {
                row.read(select, layout);
                ++found;
            }
            // Must come after the row is read, since the reset ends the life of the column data,
            // and before the next bind, which SQLite refuses on a statement still in the middle of
            // a run.
            sqlite3_reset(select);
            benchmark::DoNotOptimize(row);
        }
    }
    sqlite3_finalize(select);
    // A lookup that finds nothing is cheaper than one that reads a row, so a pass with missing
    // rows would give a baseline that is too fast.
    if (found != recordCount)
        state.SkipWithError("a row was not found");
    state.SetItemsProcessed(state.iterations() * recordCount);
}
BENCHMARK(BM_RawSelectPlain)->Unit(benchmark::kMillisecond)->Iterations(3);

// The old baseline: each row into a map of its columns.
void BM_RawSelect(benchmark::State& state)
{
    sqlite3* db = library()->db()->databaseHandle();
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM PDF WHERE uuid = ? LIMIT 1;", -1, &select, nullptr);
    const int columns = sqlite3_column_count(select);
    // The column names are decoded once, outside the timed loop. The loop then pays for the map
    // and the values, not for converting names.
    QStringList names;
    for (int i = 0; i < columns; ++i)
        names.append(QString::fromUtf8(sqlite3_column_name(select, i)));
    for (auto _ : state) {
        for (const QString& uuid : uuids()) {
            const QByteArray key = uuid.toUtf8();
            sqlite3_bind_text(select, 1, key.constData(), int(key.size()), SQLITE_TRANSIENT);
            QVariantMap row;
            if (sqlite3_step(select) == SQLITE_ROW) {
                for (int i = 0; i < columns; ++i) {
                    // A NULL column gets no entry, so the map can have fewer entries than the row
                    // has columns.
                    if (sqlite3_column_type(select, i) != SQLITE_NULL)
                        row.insert(names.at(i), zr::storage::columnValue(select, i));
                }
            }
            sqlite3_reset(select);
            benchmark::DoNotOptimize(row);
        }
    }
    sqlite3_finalize(select);
    state.SetItemsProcessed(state.iterations() * recordCount);
}
BENCHMARK(BM_RawSelect)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // Checked before the library is built, so that a missing model ends the run with a clear
    // message and exit code 1.
    if (ZREntityModel::pathForModelNamed(QStringLiteral("Tomely")).isEmpty()) {
        std::fprintf(stderr, "The entity model resource \"Tomely\" was not found.\n");
        return 1;
    }
    library();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The names must match the reported ones exactly, suffix included. The reporter has to see the
    // run first, so the ratios come after it.
    reporter.printRatio("BM_ControllerHits/iterations:5", "BM_PlainMapHits/iterations:5", " (goal <= 5)");
    reporter.printRatio("BM_ControllerMisses/iterations:3", "BM_RawSelectPlain/iterations:3", " (goal <= 1.5)");
    reporter.printRatio("BM_ControllerMisses/iterations:3", "BM_RawSelect/iterations:3", " (old baseline)");
    benchmark::Shutdown();
    return 0;
}
