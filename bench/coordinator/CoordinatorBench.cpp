// The store coordinator against plain sqlite3_* calls, in one run: 100k new
// publications saved one by one (each in its own immediate write transaction,
// nested in one outer transaction, as stored objects save themselves) into the
// library's Publication table, then loaded back as stored objects; next to the
// same rows inserted with one prepared statement and read back with
// sqlite3_column_* into the plain fields of a struct (the old load baseline
// read each row into a map of its columns, and is printed beside). Reports
// objects per second and prints the coordinator/raw ratios.

#include "ZRFoundation/model/object/ZRManagedObject.h"
#include "ZRFoundation/model/object/ZRManagedObjectClass.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteDatabase.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteValues.h"
#include "ZRFoundation/storage/store/ZREntityModel.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "bench/BenchCoordinator.h"
#include "bench/RatioReporter.h"
#include "bench/RawRows.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <string>

namespace {

constexpr int objectCount = 100000;

// The directory and its databases are deleted when this static is destroyed. The static library in
// filledLibrary() is finished later than this one, so it is destroyed earlier and lets go of its
// coordinator while the directory is still there.
QTemporaryDir& scratch()
{
    static QTemporaryDir dir;
    return dir;
}

// Returns the path with nothing left of an earlier database. The "-wal" and "-shm" files have to
// go with the main file, or SQLite would find an old log beside a new database. Removing a file
// that does not exist just fails, which is fine on the first call.
QString freshPath(const char* name)
{
    const QString path = QDir(scratch().path()).filePath(QString::fromLatin1(name));
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
    return path;
}

// A small stand-alone class for the Publication entity. It declares no properties, so
// newPublication sets its values by column name. The unnamed namespace keeps it apart from any
// other class called ZRPublication in the program.
class ZRPublication : public ZRManagedObject {
public:
    static const ZRManagedObjectClass& staticClass()
    {
        static const ZRManagedObjectClass publicationClass({
            .className = QStringLiteral("ZRPublication"),
            .entityName = QStringLiteral("Publication"),
            .modelType = 0,
            .superclass = &ZRManagedObject::staticClass(),
            .factory = [] { return std::make_shared<ZRPublication>(); },
            .managedObjectsController = {},
            .classForType = {},
            .updatesChangedFields = false,
            .properties = {},
        });
        return publicationClass;
    }
    const ZRManagedObjectClass& objectClass() const override { return staticClass(); }
};

using bench::BenchCoordinator;

// The values of one publication, made outside the timed runs.
struct Row {
    QString uuid;
    // Used for both created_at and updated_at.
    QDateTime created;
    QString title;
    QString author;
    QString doi;
    qint64 type;
    qint64 rating;
    qint64 flagged;
    QString summary;
};

// Builds the rows on the first call and hands out the same list afterwards, so the saving and the
// raw inserting work on equal values.
const std::vector<Row>& rows()
{
    static const std::vector<Row> made = [] {
        std::vector<Row> list;
        list.reserve(objectCount);
        const QDateTime base = QDateTime::fromSecsSinceEpoch(1'600'000'000, Qt::UTC);
        for (int i = 0; i < objectCount; ++i) {
            // The number fills the last twelve digits of the uuid, padded with zeros, which makes
            // it unique. Row 1000 ends in 000000001000 and has "Author 23", rating 4 and flagged
            // 0.
            list.push_back({QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0')),
                base.addSecs(i), QStringLiteral("A study of case number %1").arg(i),
                QStringLiteral("Author %1").arg(i % 977), QStringLiteral("10.1000/%1").arg(i), 100, i % 6, i % 2,
                QStringLiteral("Summary of the findings of case %1, with the methods and the results.").arg(i)});
        }
        return list;
    }();
    return made;
}

// Deletes any database of that name first, so a library opened earlier under the same name must
// have been closed.
std::shared_ptr<BenchCoordinator> newLibrary(const char* name)
{
    return BenchCoordinator::library(freshPath(name));
}

// Makes an unsaved object for one row, marked dirty once its values are in. It sets the uuid and
// nine columns, the same ten that BM_InsertRaw binds; a column added to one must be added to the
// other, or the two benchmarks no longer store the same data.
std::shared_ptr<ZRManagedObject> newPublication(const std::shared_ptr<BenchCoordinator>& coordinator, const Row& row)
{
    auto object = ZRPublication::staticClass().makeObject();
    object->setPersistentLibraryStoreCoordinator(coordinator);
    object->setUuid(row.uuid);
    object->setHydrated(true);
    object->setColumnValue(row.created, QStringLiteral("created_at"));
    object->setColumnValue(row.created, QStringLiteral("updated_at"));
    object->setColumnValue(row.title, QStringLiteral("title"));
    object->setColumnValue(row.author, QStringLiteral("author_string"));
    object->setColumnValue(row.doi, QStringLiteral("doi"));
    object->setColumnValue(row.type, QStringLiteral("type"));
    object->setColumnValue(row.rating, QStringLiteral("rating"));
    object->setColumnValue(row.flagged, QStringLiteral("flagged"));
    object->setColumnValue(row.summary, QStringLiteral("summary"));
    object->setDirty(true);
    return object;
}

// Times just the saving. The new library and the 100,000 objects are made with the clock stopped,
// as are the freeing of the objects and the closing of the database.
void BM_SaveCoordinator(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto coordinator = newLibrary("save.db");
        std::vector<std::shared_ptr<ZRManagedObject>> objects;
        objects.reserve(objectCount);
        for (const Row& row : rows())
            objects.push_back(newPublication(coordinator, row));
        state.ResumeTiming();
        const bool saved = coordinator->transaction([&] {
            for (const auto& object : objects) {
                // Each save runs in a write transaction of its own inside the outer one. The first
                // that fails returns false from the outer function as well, which ends the loop
                // and is reported below.
                if (!coordinator->immediateWriteTransaction([&] { return coordinator->saveManagedObject(object); }))
                    return false;
            }
            return true;
        });
        if (!saved)
            state.SkipWithError("saving failed");
        state.PauseTiming();
        objects.clear();
        // The next iteration deletes save.db and makes it anew, so the file must not still be
        // open.
        coordinator->closeDatabase();
        // The clock has to be running when an iteration ends: the next one begins by pausing it,
        // and after the last one the benchmark library stops it itself.
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * objectCount);
}

// The columns of the live Publication table, as the coordinator writes them.
QStringList publicationColumns(sqlite3* db)
{
    QStringList columns;
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA table_info(Publication)", -1, &statement, nullptr);
    // Column 1 of a table_info row is the column's name. One spelled exactly "ROWID" is left out,
    // so the INSERT built from this list does not mention it.
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const QString name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)));
        if (name != QLatin1String("ROWID"))
            columns.append(name);
    }
    sqlite3_finalize(statement);
    return columns;
}

// SQLITE_TRANSIENT makes SQLite take its own copy, which is needed because the UTF-8 bytes are
// gone when this function returns. A null QString is bound as empty text, not as NULL.
void bindText(sqlite3_stmt* statement, int index, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text(statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

// Writes the same rows as BM_SaveCoordinator with one prepared INSERT in one transaction. Making
// the table, opening the connection and building the SQL are not timed; preparing the statement
// and the commit are.
void BM_InsertRaw(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        // The same table, made by the coordinator from the same model.
        newLibrary("raw.db")->closeDatabase();
        sqlite3* db = nullptr;
        sqlite3_open(QFile::encodeName(QDir(scratch().path()).filePath(QStringLiteral("raw.db"))).constData(), &db);
        // Gives this connection the cache size that ZRSQLiteDatabase recommends, so that a
        // different page cache does not decide the comparison.
        const std::string cache = "PRAGMA cache_size = " + std::to_string(ZRSQLiteDatabase::recommendedCacheSize());
        sqlite3_exec(db, cache.c_str(), nullptr, nullptr, nullptr);
        sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
        const QStringList columns = publicationColumns(db);
        QStringList marks;
        // One mark for each column, so a table of three columns would give "?, ?, ?".
        for (qsizetype i = 0; i < columns.size(); ++i)
            marks.append(QStringLiteral("?"));
        const QByteArray sql = QStringLiteral("INSERT INTO Publication (%1) VALUES (%2)")
                                   .arg(columns.join(QLatin1String(", ")), marks.join(QLatin1String(", ")))
                                   .toUtf8();
        // SQLite counts parameters from 1 while indexOf counts from 0, so the third column is
        // parameter 3. A name that is not in the table gives 0, which is not a valid parameter.
        auto at = [&](const char* column) { return int(columns.indexOf(QLatin1String(column))) + 1; };
        const int uuid = at("uuid"), created = at("created_at"), updated = at("updated_at"), title = at("title"),
                  author = at("author_string"), doi = at("doi"), type = at("type"), rating = at("rating"),
                  flagged = at("flagged"), summary = at("summary");
        state.ResumeTiming();
        // Takes the write lock at once instead of at the first insert.
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &statement, nullptr);
        for (const Row& row : rows()) {
            // Every other column is bound NULL, as the coordinator binds it.
            sqlite3_clear_bindings(statement);
            bindText(statement, uuid, row.uuid);
            // Dates are stored as seconds in a floating-point number: 1,600,000,042,000
            // milliseconds become 1600000042.0.
            const double seconds = double(row.created.toMSecsSinceEpoch()) / 1000.0;
            sqlite3_bind_double(statement, created, seconds);
            sqlite3_bind_double(statement, updated, seconds);
            bindText(statement, title, row.title);
            bindText(statement, author, row.author);
            bindText(statement, doi, row.doi);
            sqlite3_bind_int64(statement, type, row.type);
            sqlite3_bind_int64(statement, rating, row.rating);
            sqlite3_bind_int64(statement, flagged, row.flagged);
            bindText(statement, summary, row.summary);
            if (sqlite3_step(statement) != SQLITE_DONE)
                state.SkipWithError("insert failed");
            // Readies the statement for the next row. It leaves the bound values in place, which
            // is why the loop begins by clearing them.
            sqlite3_reset(statement);
        }
        sqlite3_finalize(statement);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * objectCount);
}

// A library holding the rows, saved once for the load runs.
std::shared_ptr<BenchCoordinator> filledLibrary()
{
    // The coordinator stays open until the program ends, and the plain and raw load benchmarks
    // read the same file through connections of their own.
    static std::shared_ptr<BenchCoordinator> library = [] {
        auto coordinator = newLibrary("load.db");
        coordinator->transaction([&] {
            // Saving is not measured here, so the objects share the one transaction without one
            // each. Should a row be missing, the size checks of the load benchmarks would report
            // it.
            for (const Row& row : rows())
                coordinator->saveManagedObject(newPublication(coordinator, row));
            return true;
        });
        return coordinator;
    }();
    return library;
}

// Loads all publications as objects in each iteration. The result is destroyed at the end of the
// loop body with the clock running, so freeing it counts too, as it does in the two baselines
// below.
void BM_LoadCoordinator(benchmark::State& state)
{
    const auto coordinator = filledLibrary();
    for (auto _ : state) {
        const auto objects = coordinator->selectManagedObjectsForEntity(QStringLiteral("Publication"));
        if (!objects || objects->size() != objectCount)
            state.SkipWithError("loading failed");
        benchmark::DoNotOptimize(objects);
    }
    state.SetItemsProcessed(state.iterations() * objectCount);
}

// Every column of each row into the plain fields of a struct.
void BM_LoadPlain(benchmark::State& state)
{
    // Called for its effect: load.db must exist and be filled before it is opened below.
    filledLibrary();
    sqlite3* db = nullptr;
    // The path is put together by hand because freshPath would delete the filled database.
    sqlite3_open(QFile::encodeName(QDir(scratch().path()).filePath(QStringLiteral("load.db"))).constData(), &db);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM Publication;", -1, &statement, nullptr);
    // The layout is worked out once from the prepared statement and serves every iteration. If the
    // struct cannot hold it, the error set below keeps the loop from running.
    const bench::PlainLayout layout = bench::plainLayout(statement);
    if (!bench::PlainPublicationRow::holds(layout))
        state.SkipWithError("the publication row has more columns than the plain struct");
    for (auto _ : state) {
        const auto loaded = bench::readPlainRows<bench::PlainPublicationRow>(statement, layout, objectCount);
        if (loaded.size() != size_t(objectCount))
            state.SkipWithError("loading failed");
        benchmark::DoNotOptimize(loaded);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * objectCount);
}

// The old load baseline: each row into a map of the columns that are not
// NULL, dates for the "_at"/"_date" columns.
void BM_LoadRaw(benchmark::State& state)
{
    filledLibrary();
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(QDir(scratch().path()).filePath(QStringLiteral("load.db"))).constData(), &db);
    for (auto _ : state) {
        // This call is given the connection and not a prepared statement, so whatever it needs to
        // query the table is part of the timing.
        const std::vector<QVariantMap> loaded = bench::loadRawPublicationRows(db, objectCount);
        if (loaded.size() != size_t(objectCount))
            state.SkipWithError("loading failed");
        benchmark::DoNotOptimize(loaded);
    }
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * objectCount);
}

// The fixed count keeps the benchmark library from calling the function again and again to find a
// suitable one, which would repeat the costly setup. It also puts "/iterations:3" into the names
// that main looks up.
BENCHMARK(BM_SaveCoordinator)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_InsertRaw)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadCoordinator)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadPlain)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadRaw)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    // Done before the first library is opened, so the class is known when the load benchmark turns
    // Publication rows into objects.
    ZRManagedObjectClass::registerClass(ZRPublication::staticClass());
    if (ZREntityModel::pathForModelNamed(QStringLiteral("Tomely")).isEmpty()) {
        std::fprintf(stderr, "The entity model resource \"Tomely\" was not found.\n");
        return 1;
    }
    // Builds the rows now, so that no benchmark pays for it on its first use of them.
    rows();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Each ratio sets the coordinator's time against a baseline from the same run. Loading is
    // compared twice, with the plain struct and with the map.
    reporter.printRatio("BM_SaveCoordinator/iterations:3", "BM_InsertRaw/iterations:3");
    reporter.printRatio("BM_LoadCoordinator/iterations:3", "BM_LoadPlain/iterations:3");
    reporter.printRatio("BM_LoadCoordinator/iterations:3", "BM_LoadRaw/iterations:3", " (old baseline)");
    benchmark::Shutdown();
    return 0;
}
