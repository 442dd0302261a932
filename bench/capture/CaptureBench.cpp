// What change capture costs writes, in one run: the same writes to the
// Publication table of a library opened by the library store with capture on
// (triggers installed, logging on), with the triggers installed but logging
// off, and without triggers. Prints the capture/no-trigger ratios (goal: at
// most 2).
//
// BM_Statements: 20k publications inserted (ten columns), three columns of each
// changed, each saved whole (every column written, two of them changed), and
// each deleted, statement by statement in one transaction of the store: the
// heaviest case, 1.75 change-log rows per write.
//
// BM_ObjectSaves: the same publications as stored objects saved the way the
// framework saves them (each save in its own immediate write transaction,
// nested in one outer transaction; only changed columns written): inserted,
// three columns changed and saved, deleted; 1.67 change-log rows per write.

#include "ZRFoundation/model/object/ZRManagedObject.h"
#include "ZRFoundation/model/object/ZRManagedObjectClass.h"
#include "ZRFoundation/storage/library/ZRSimpleLibraryStoreCoordinator.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteDatabase.h"
#include "bench/RatioReporter.h"
#include "platform/core/ZRLog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

constexpr int rowCount = 20000;

enum Variant : int { CaptureOn = 0, LoggingOff = 1, NoTriggers = 2 };

QTemporaryDir& scratch()
{
    static QTemporaryDir dir;
    return dir;
}

// A new library in a fresh folder.
std::shared_ptr<ZRSimpleLibraryStoreCoordinator> newLibrary(Variant variant)
{
    const QString folder = QDir(scratch().path()).filePath(QStringLiteral("library-%1").arg(variant));
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    auto store = ZRSimpleLibraryStoreCoordinator::create(
        nullptr, QDir(folder).filePath(ZRDBFilename), QString(), variant != NoTriggers, variant == CaptureOn);
    store->setJournalMode(ZRSQLiteJournalModeWAL);
    if (!store->openDatabase())
        return nullptr;
    return store;
}

qint64 changeLogRows(ZRSimpleLibraryStoreCoordinator& store)
{
    const auto count = store.executeQuery(QStringLiteral("SELECT count(*) AS n FROM changeLog"));
    return count && !count->isEmpty() ? count->first().value(QStringLiteral("n")).toLongLong() : -1;
}

QString uuidOf(int row)
{
    return QStringLiteral("00000000-0000-4000-8000-%1").arg(row, 12, 10, QLatin1Char('0'));
}

QString summaryOf(int row)
{
    return QStringLiteral("Summary of the findings of case %1, with the methods and the results.").arg(row);
}

// --- Statements

bool runStatements(ZRSimpleLibraryStoreCoordinator& store)
{
    QStringList columns = store.columnsForEntity(QStringLiteral("Publication")).value_or(QStringList());
    columns.removeAll(QStringLiteral("ROWID"));
    columns.removeAll(QStringLiteral("uuid"));
    QStringList assignments;
    for (const QString& column : std::as_const(columns))
        assignments.append(QStringLiteral("\"%1\" = ?").arg(column));
    const QString save
        = QStringLiteral("UPDATE Publication SET %1 WHERE uuid = ?").arg(assignments.join(QLatin1String(", ")));
    const QString insert = QStringLiteral(
        "INSERT INTO Publication (uuid, created_at, updated_at, title, author_string, doi, type, rating, flagged, "
        "summary) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    const QString update
        = QStringLiteral("UPDATE Publication SET title = ?, rating = ?, updated_at = ? WHERE uuid = ?");
    const QString remove = QStringLiteral("DELETE FROM Publication WHERE uuid = ?");
    return store.transaction([&] {
        for (int i = 0; i < rowCount; ++i) {
            if (!store.executeSQL(insert,
                    {uuidOf(i), 1.6e9 + i, 1.6e9 + i, QStringLiteral("A study of case number %1").arg(i),
                        QStringLiteral("Author %1").arg(i % 977), QStringLiteral("10.1000/%1").arg(i), 100, i % 6,
                        i % 2, summaryOf(i)}))
                return false;
        }
        for (int i = 0; i < rowCount; ++i) {
            if (!store.executeSQL(
                    update, {QStringLiteral("Revised study %1").arg(i), (i + 1) % 6, 1.7e9 + i, uuidOf(i)}))
                return false;
        }
        for (int i = 0; i < rowCount; ++i) {
            const QVariantMap row{{QStringLiteral("title"), QStringLiteral("Saved study %1").arg(i)},
                {QStringLiteral("updated_at"), 1.8e9 + i}, {QStringLiteral("created_at"), 1.6e9 + i},
                {QStringLiteral("author_string"), QStringLiteral("Author %1").arg(i % 977)},
                {QStringLiteral("doi"), QStringLiteral("10.1000/%1").arg(i)}, {QStringLiteral("type"), 100},
                {QStringLiteral("rating"), (i + 1) % 6}, {QStringLiteral("flagged"), i % 2},
                {QStringLiteral("summary"), summaryOf(i)}};
            QVariantList values;
            values.reserve(columns.size() + 1);
            for (const QString& column : std::as_const(columns))
                values.append(row.value(column));
            values.append(uuidOf(i));
            if (!store.executeSQL(save, values))
                return false;
        }
        for (int i = 0; i < rowCount; ++i) {
            if (!store.executeSQL(remove, {uuidOf(i)}))
                return false;
        }
        return true;
    });
}

// --- Stored objects

class BenchPublication : public ZRManagedObject {
public:
    static const ZRManagedObjectClass& staticClass()
    {
        static const ZRManagedObjectClass publicationClass({
            .className = QStringLiteral("BenchPublication"),
            .entityName = QStringLiteral("Publication"),
            .modelType = 0,
            .superclass = &ZRManagedObject::staticClass(),
            .factory = [] { return std::make_shared<BenchPublication>(); },
            .managedObjectsController = {},
            .classForType = {},
            .updatesChangedFields = true,
            .properties = {},
        });
        return publicationClass;
    }
    const ZRManagedObjectClass& objectClass() const override { return staticClass(); }
};

bool runObjectSaves(ZRSimpleLibraryStoreCoordinator& store)
{
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = store.shared_from_this();
    const auto save = [&](const std::shared_ptr<ZRManagedObject>& object) {
        return store.immediateWriteTransaction([&] { return store.saveManagedObject(object); });
    };
    std::vector<std::shared_ptr<ZRManagedObject>> objects;
    objects.reserve(rowCount);
    const QDateTime base = QDateTime::fromSecsSinceEpoch(1'600'000'000, Qt::UTC);
    return store.transaction([&] {
        for (int i = 0; i < rowCount; ++i) {
            auto object = BenchPublication::staticClass().makeObject();
            object->setPersistentLibraryStoreCoordinator(coordinator);
            object->setUuid(uuidOf(i));
            object->setHydrated(true);
            object->setColumnValue(base.addSecs(i), QStringLiteral("created_at"));
            object->setColumnValue(base.addSecs(i), QStringLiteral("updated_at"));
            object->setColumnValue(QStringLiteral("A study of case number %1").arg(i), QStringLiteral("title"));
            object->setColumnValue(QStringLiteral("Author %1").arg(i % 977), QStringLiteral("author_string"));
            object->setColumnValue(QStringLiteral("10.1000/%1").arg(i), QStringLiteral("doi"));
            object->setColumnValue(100, QStringLiteral("type"));
            object->setColumnValue(i % 6, QStringLiteral("rating"));
            object->setColumnValue(i % 2, QStringLiteral("flagged"));
            object->setColumnValue(summaryOf(i), QStringLiteral("summary"));
            object->setDirty(true);
            if (!save(object))
                return false;
            objects.push_back(std::move(object));
        }
        for (int i = 0; i < rowCount; ++i) {
            const std::shared_ptr<ZRManagedObject>& object = objects[size_t(i)];
            object->setValue(QStringLiteral("Revised study %1").arg(i), QStringLiteral("title"));
            object->setValue((i + 1) % 6, QStringLiteral("rating"));
            object->setValue(base.addSecs(100'000'000 + i), QStringLiteral("updated_at"));
            if (!save(object))
                return false;
        }
        for (const std::shared_ptr<ZRManagedObject>& object : objects) {
            if (!store.immediateWriteTransaction([&] { return store.deleteManagedObject(object); }))
                return false;
        }
        return true;
    });
}

// Each iteration writes into a new library; opening it and counting its
// change log afterwards are not timed.
void measure(
    benchmark::State& state, bool (*write)(ZRSimpleLibraryStoreCoordinator&), int writesPerRow, const char* failure)
{
    const auto variant = Variant(state.range(0));
    qint64 logged = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto store = newLibrary(variant);
        if (!store) {
            state.SkipWithError("the library could not be opened");
            break;
        }
        state.ResumeTiming();
        if (!write(*store))
            state.SkipWithError(failure);
        state.PauseTiming();
        logged = changeLogRows(*store);
        store->closeDatabase();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * rowCount * writesPerRow);
    state.counters["changeLogRows"] = double(logged);
}

void BM_Statements(benchmark::State& state)
{
    measure(state, runStatements, 4, "writing failed");
}

void BM_ObjectSaves(benchmark::State& state)
{
    measure(state, runObjectSaves, 3, "saving failed");
}

// Five repetitions, reported by their median: the machine's other work moves
// single runs a lot.
void configure(benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgName("variant")
        ->Arg(CaptureOn)
        ->Arg(LoggingOff)
        ->Arg(NoTriggers)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
}

BENCHMARK(BM_Statements)->Apply(configure);
BENCHMARK(BM_ObjectSaves)->Apply(configure);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Every new library logs its migration; that is not what is measured.
    zr::log::setSink([](ZRLogFlag, const QString&) {});
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The names of the medians of the five repetitions, by variant.
    const auto median = [](const std::string& benchmark, int variant) {
        return benchmark + "/variant:" + std::to_string(variant) + "/iterations:3/repeats:5_median";
    };
    // The writes run on the calling thread, so processor time measures the
    // same work as elapsed time but is far less moved by other processes on a
    // busy machine.
    for (const std::string benchmark : {"BM_Statements", "BM_ObjectSaves"}) {
        const double none = reporter.time(median(benchmark, NoTriggers));
        const double noneCPU = reporter.cpuTime(median(benchmark, NoTriggers));
        if (none <= 0 || noneCPU <= 0)
            continue;
        std::printf("%s: capture on / no triggers %.2f (goal: at most 2), logging off / no triggers %.2f; "
                    "in processor time %.2f and %.2f\n",
            benchmark.c_str(), reporter.time(median(benchmark, CaptureOn)) / none,
            reporter.time(median(benchmark, LoggingOff)) / none,
            reporter.cpuTime(median(benchmark, CaptureOn)) / noneCPU,
            reporter.cpuTime(median(benchmark, LoggingOff)) / noneCPU);
    }
    zr::log::setSink({});
    benchmark::Shutdown();
    return 0;
}
