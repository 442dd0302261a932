// A patch of 10,000 inserted publications from another computer of the same
// library, merged three ways in one run: through the whole merge bridge (the
// merge context: validation, suspending the store, the session, the replay into
// live objects, the clean-up), by the merge engine alone on the same schema with
// the same tables and links, and as plain prepared inserts of the same rows in
// one transaction (the baseline). Each starts from the same empty library file.
#include "ZRFoundation/storage/library/ZRLibraryMetadataDefines.h"
#include "ZRFoundation/storage/library/ZRLibraryProperties.h"
#include "ZRFoundation/storage/library/ZRSimpleLibraryStoreCoordinator.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteDatabase.h"
#include "ZRFoundation/storage/store/ZREntityModel.h"
#include "ZRFoundation/sync/merge/ZRMerge.h"
#include "ZRFoundation/sync/merge/ZRMergeContext.h"
#include "bench/BenchMain.h"
#include "bench/ScratchLibrary.h"

#include "mergeloom/DBPatch.h"
#include "mergeloom/Log.h"
#include "mergeloom/SyncSession.h"
#include "mergeloom/sqlite3pp/command.h"
#include "mergeloom/sqlite3pp/database.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

constexpr int rowCount = 10000;

// A library store in a folder of its own, as the application opens one.
class BenchLibraryStore : public ZRSimpleLibraryStoreCoordinator {
public:
    explicit BenchLibraryStore(const QString& directory)
        : ZRSimpleLibraryStoreCoordinator(QStringLiteral("BenchLibraryStore"), nullptr, QString(), QString(), true, true)
        , m_directory(directory)
    {
        setJournalMode(ZRSQLiteJournalModeWAL);
    }
    QString databaseDirectory() const override { return m_directory; }

private:
    QString m_directory;
};

QTemporaryDir* scratch()
{
    static QTemporaryDir folder(QDir::currentPath() + QStringLiteral("/sync-merge-XXXXXX"));
    // SYNC_MERGE_KEEP=1 leaves the libraries and the patch for a look afterwards.
    folder.setAutoRemove(qEnvironmentVariableIntValue("SYNC_MERGE_KEEP") == 0);
    return &folder;
}

struct Fixture {
    std::shared_ptr<BenchLibraryStore> a; // the library merged into
    std::shared_ptr<BenchLibraryStore> b; // the other computer, whose revision is the patch
    QString pristine; // A's empty library file
    QString patch;
    QString copy; // the file the engine and the baseline write
} fixture;

std::shared_ptr<BenchLibraryStore> openLibrary(const QString& name)
{
    const QString folder = scratch()->filePath(name);
    QDir().mkpath(folder);
    auto store = std::make_shared<BenchLibraryStore>(folder);
    store->registerForNotifications();
    ZRError error;
    if (!store->openDatabaseWithError(&error)) {
        std::fprintf(stderr, "No library %s: %s\n", qPrintable(name), qPrintable(error.debugDescription()));
        return nullptr;
    }
    return store;
}

bool replaceFile(const QString& from, const QString& to)
{
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(to + suffix);
    return QFile::copy(from, to);
}

bool prepare()
{
    if (!bench::useScratchHome(*scratch()))
        return false;
    fixture.a = openLibrary(QStringLiteral("A.tomely3"));
    fixture.b = openLibrary(QStringLiteral("B.tomely3"));
    if (!fixture.a || !fixture.b)
        return false;
    const QString globalID
        = ZRLibraryProperties::_libraryDatabasePropertiesAtPath(fixture.a->databasePath(), QString(), QString(), false)
              .value_or(QVariantMap())
              .value(ZRLibraryGlobalIDKey)
              .toString();
    if (globalID.isEmpty()
        || !ZRLibraryProperties::_libraryDatabasePropertiesAtPath(fixture.b->databasePath(), globalID, QString(), true)) {
        std::fprintf(stderr, "The two libraries could not be given one global id.\n");
        return false;
    }
    fixture.pristine = scratch()->filePath(QStringLiteral("pristine.tomelydb"));
    fixture.copy = scratch()->filePath(QStringLiteral("copy.tomelydb"));
    if (!fixture.a->executeSQL(QStringLiteral("VACUUM INTO ?"), {fixture.pristine}))
        return false;

    bool filled = false;
    fixture.b->transaction([&] {
        filled = fixture.b->executeSQL(
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n LIMIT %1) "
                           "INSERT INTO Publication (uuid, title) SELECT printf('PUB-%05d', i), 'Title ' || i FROM n")
                .arg(rowCount));
        return filled;
    });
    const QString revision = fixture.b->currentRevisionID();
    QDir().mkpath(scratch()->filePath(QStringLiteral("Patches")));
    fixture.patch = QDir(scratch()->filePath(QStringLiteral("Patches"))).filePath(revision);
    if (!filled
        || !trigger::DBPatch(fixture.b->db()->databaseHandle(), fixture.patch.toStdString(), {revision.toStdString()})
                .create()) {
        std::fprintf(stderr, "The patch could not be made.\n");
        return false;
    }
    fixture.b->refreshRevisionID(true, true);
    return true;
}

// The capture functions the library's triggers call, capture off: as on the
// merge's connection, the baseline writes the rows and nothing else.
void registerCaptureOff(sqlite3* db)
{
    sqlite3_create_function_v2(
        db, "enableTransactionLog", 0, SQLITE_UTF8, nullptr,
        [](sqlite3_context* c, int, sqlite3_value**) { sqlite3_result_int(c, 0); }, nullptr, nullptr, nullptr);
    for (const char* name : {"device", "dbRevision"}) {
        sqlite3_create_function_v2(
            db, name, 0, SQLITE_UTF8, nullptr,
            [](sqlite3_context* c, int, sqlite3_value**) { sqlite3_result_text(c, "bench", -1, SQLITE_STATIC); },
            nullptr, nullptr, nullptr);
    }
}

void BM_PlainInsert(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        if (!replaceFile(fixture.pristine, fixture.copy)) {
            state.SkipWithError("no copy of the library");
            return;
        }
        state.ResumeTiming();
        sqlite3pp::database db(fixture.copy.toStdString());
        registerCaptureOff(db.handle());
        db.execute_or_throw("BEGIN IMMEDIATE");
        sqlite3pp::command insert(db, "INSERT INTO Publication (uuid, title) VALUES (?, ?)");
        char uuid[16];
        for (int i = 0; i < rowCount; ++i) {
            std::snprintf(uuid, sizeof uuid, "PUB-%05d", i);
            insert.bind_all(std::string(uuid), "Title " + std::to_string(i));
            insert.execute_or_throw();
        }
        db.execute_or_throw("COMMIT");
    }
    state.counters["rows/s"] = benchmark::Counter(rowCount, benchmark::Counter::kIsIterationInvariantRate);
}

// The engine as the bridge's session drives it: a plain connection, the
// library's synchronised tables and links from its entity model.
void BM_EngineMerge(benchmark::State& state)
{
    const auto model = fixture.a->entityModel();
    const QFileInfo patch(fixture.patch);
    for (auto _ : state) {
        state.PauseTiming();
        if (!replaceFile(fixture.pristine, fixture.copy)) {
            state.SkipWithError("no copy of the library");
            return;
        }
        state.ResumeTiming();
        sqlite3pp::database db(fixture.copy.toStdString());
        // As the bridge's session sets its connection: the work tables in memory.
        db.execute_or_throw("PRAGMA temp_store = MEMORY");
        trigger::SyncSession session;
        session.setSynchronisedTables(ZRMergeSynchronisedTables(*model));
        session.setLinks(ZRMergeLinks(*model));
        bool done = false;
        session.sync(db.handle(), patch.fileName().toStdString(), patch.path().toStdString(), {}, {}, {}, {}, {}, {},
            [&](const std::vector<std::string>&, void*) { done = true; }, nullptr);
        if (!done) {
            state.SkipWithError("the engine did not finish the merge");
            return;
        }
    }
    state.counters["rows/s"] = benchmark::Counter(rowCount, benchmark::Counter::kIsIterationInvariantRate);
}

// The whole bridge, each time as a process's first merge (the change log is
// compacted first), into the library store reopened on its empty file.
void BM_BridgeMerge(benchmark::State& state)
{
    const QString library = fixture.a->databasePath();
    for (auto _ : state) {
        state.PauseTiming();
        fixture.a->closeDatabase();
        ZRError error;
        if (!replaceFile(fixture.pristine, library) || !fixture.a->openDatabaseWithError(&error)) {
            state.SkipWithError("the library could not be reopened");
            return;
        }
        const auto context = ZRMergeContext::make();
        context->setPersistentLibraryStoreCoordinator(fixture.a);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        const bool merged = context->mergeLocalDatabaseAtPath(library, fixture.patch, QVariant(), &error);
        state.PauseTiming();
        if (!merged || !error.isNull()) {
            state.SkipWithError(qPrintable(error.debugDescription()));
            return;
        }
        const auto rows = fixture.a->executeQuery(
            QStringLiteral("SELECT count(*) AS n FROM Publication WHERE uuid LIKE 'PUB-%'"));
        if (!rows || rows->isEmpty() || rows->first().value(QStringLiteral("n")).toInt() != rowCount) {
            state.SkipWithError("the merged rows are not all in the library");
            return;
        }
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["rows/s"] = benchmark::Counter(rowCount, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_PlainInsert)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_EngineMerge)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BridgeMerge)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    trigger::setLogThreshold(trigger::LogLevel::Warn);
    return bench::runInterleavedBenchmarks(argc, argv, prepare, [](const RatioReporter& reporter) {
        const std::string insert = "BM_PlainInsert/iterations:3/repeats:5/real_time_median";
        const std::string engine = "BM_EngineMerge/iterations:3/repeats:5/real_time_median";
        const std::string bridge = "BM_BridgeMerge/iterations:3/repeats:5/real_time_median";
        reporter.printRatio(insert, engine, " (the engine's speed / insert speed; goal >= 0.5)");
        reporter.printRatio(insert, bridge, " (the bridge's speed / insert speed)");
        reporter.printRatio(bridge, engine, " (the bridge's time / the engine's alone)");
        if (fixture.a)
            fixture.a->closeDatabase();
        if (fixture.b)
            fixture.b->closeDatabase();
    });
}
