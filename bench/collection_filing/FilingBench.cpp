// Which publications are filed in a collection and which are not, through the
// collections controller, against reading the rows that answer it: 50,000
// publications, two in three filed into 2,000 collections (one in ten of
// those into two). The rows are read with sqlite3_column_* into the plain
// fields of a struct; the old baseline read each into a map of its columns,
// and its ratio is printed beside.

#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "bench/BenchCoordinator.h"
#include "bench/BenchMain.h"
#include "bench/RawInserts.h"
#include "bench/RawRows.h"

#include <QDir>
#include <QSet>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>

namespace {

constexpr int publicationCount = 50000;
constexpr int collectionCount = 2000;

using bench::bindText;
using bench::scratch;
using bench::uuidOf;

// The library, written once with raw inserts; the publications' controller
// is the plain entity controller.
std::shared_ptr<bench::BenchCoordinator> library()
{
    static const std::shared_ptr<bench::BenchCoordinator> made = [] {
        // The class name registered here is the one BM_FiledAndUnfiled later passes to
        // controllerOfClass, so the two strings must stay alike.
        ZRManagedObjectsController::registerControllerClass(QStringLiteral("ZRPublicationsController"),
            [](const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, bool notify) {
                return std::make_shared<ZRManagedObjectsController>(
                    coordinator, ZRManagedObject::classForEntity(QStringLiteral("Publication")), notify, true);
            });
        auto coordinator
            = bench::BenchCoordinator::library(QDir(scratch().path()).filePath(QStringLiteral("filing.db")));
        sqlite3* db = coordinator->db()->databaseHandle();
        // One transaction holds the inserts for all three tables. Outside it SQLite would commit
        // after every statement, which would make filling the library very slow.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* collection = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO Collection (uuid, created_at, type, name) VALUES (?, ?, 0, ?)", -1,
            &collection, nullptr);
        for (int c = 0; c < collectionCount; ++c) {
            bindText(collection, 1, uuidOf('c', c));
            sqlite3_bind_double(collection, 2, 1.6e9 + c);
            bindText(collection, 3, QStringLiteral("Collection %1").arg(c).toUtf8());
            sqlite3_step(collection);
            // A statement that has been stepped must be reset before its parameters can be bound
            // again. The reset keeps the old bindings, which does no harm here because all three
            // are bound anew for the next row.
            sqlite3_reset(collection);
        }
        sqlite3_finalize(collection);
        sqlite3_stmt* publication = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO Publication (uuid, created_at, type, title, volume) VALUES (?, ?, 400, ?, ?)",
            -1, &publication, nullptr);
        sqlite3_stmt* item = nullptr;
        sqlite3_prepare_v2(db,
            "INSERT INTO CollectionItem (uuid, created_at, collection, object_id, priority) VALUES (?, ?, ?, ?, ?)", -1,
            &item, nullptr);
        int items = 0;
        // Files publication p in collection c by adding one CollectionItem row. The collection
        // number wraps at collectionCount, so publication 2002 lands in collection 2. The
        // object_id is made by the same uuidOf('p', p) call as the publication's uuid, and the raw
        // benchmarks match the two columns by this text.
        const auto file = [&](int p, int c) {
            bindText(item, 1, uuidOf('i', items));
            // The counter moves on here, after the uuid has used it, so an item's uuid and its
            // created_at come from the same number.
            sqlite3_bind_double(item, 2, 1.6e9 + items++);
            bindText(item, 3, uuidOf('c', c % collectionCount));
            bindText(item, 4, uuidOf('p', p));
            sqlite3_bind_int(item, 5, p);
            sqlite3_step(item);
            sqlite3_reset(item);
        };
        for (int p = 0; p < publicationCount; ++p) {
            bindText(publication, 1, uuidOf('p', p));
            sqlite3_bind_double(publication, 2, 1.6e9 + p);
            bindText(publication, 3, QStringLiteral("Publication %1 on a subject").arg(p).toUtf8());
            sqlite3_bind_int(publication, 4, 1950 + p % 70);
            sqlite3_step(publication);
            sqlite3_reset(publication);
            // Of 50,000 publications, 16,667 have a number divisible by 3 and stay unfiled; the
            // other 33,333 get an item.
            if (p % 3 != 0)
                file(p, p);
            // A number that leaves 1 when divided by 15 also leaves 1 when divided by 3, so these
            // 3,334 publications have been filed just above and now get a second item in the next
            // collection. Publication 16, for example, is in collections 16 and 17. That makes
            // 36,667 items in all.
            if (p % 15 == 1)
                file(p, p + 1);
        }
        sqlite3_finalize(publication);
        sqlite3_finalize(item);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        return coordinator;
    }();
    return made;
}

// Asks the collections controller for both answers in each iteration, and checks that together
// they cover the library.
void BM_FiledAndUnfiled(benchmark::State& state)
{
    const auto coordinator = library();
    const auto collections = std::dynamic_pointer_cast<ZRCollectionsController>(
        coordinator->controllerOfClass(ZRCollectionsController::controllerClassName));
    const auto publications = coordinator->controllerOfClass(QStringLiteral("ZRPublicationsController"));
    for (auto _ : state) {
        // Both controllers are reset with the clock stopped, so every iteration starts from the
        // same state and the reset itself is not counted.
        state.PauseTiming();
        collections->resetObjectContext();
        publications->resetObjectContext();
        state.ResumeTiming();
        const auto filed = collections->filedPublications();
        const auto unfiled = collections->unfiledPublications();
        // Each publication must be in exactly one of the answers: 33,333 filed and 16,667 unfiled
        // make 50,000. If those in two collections were counted once per item, the sum would be
        // 53,334 and the run would be reported as an error.
        if (filed.size() + unfiled.size() != publicationCount) {
            std::fprintf(stderr, "filed %lld, unfiled %lld\n", (long long)filed.size(), (long long)unfiled.size());
            state.SkipWithError("wrong publication count");
            break;
        }
        benchmark::DoNotOptimize(filed);
        benchmark::DoNotOptimize(unfiled);
    }
    state.SetItemsProcessed(state.iterations() * publicationCount);
}
BENCHMARK(BM_FiledAndUnfiled)->Unit(benchmark::kMillisecond)->Iterations(3);

// Both answers read each row once, as the controller's do.
void BM_RawFilingPlain(benchmark::State& state)
{
    // The handle belongs to the coordinator, which the static in library() keeps alive, so it is
    // borrowed here and not closed. The statements prepared on it are this function's own and are
    // finalized at its end.
    sqlite3* db = library()->db()->databaseHandle();
    sqlite3_stmt* items = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM CollectionItem;", -1, &items, nullptr);
    sqlite3_stmt* publications = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM Publication;", -1, &publications, nullptr);
    const bench::PlainLayout itemLayout = bench::plainLayout(items);
    const bench::PlainLayout publicationLayout = bench::plainLayout(publications);
    // SELECT * gives the columns in table order, so the two that matter are looked up by name,
    // once, before the timed loop. The loop then reaches them by index.
    const int objectID = itemLayout.field(items, "object_id");
    const int uuid = publicationLayout.field(publications, "uuid");
    // An error set before the loop makes the loop run no iterations, and control still gets to the
    // finalize calls below.
    if (!bench::PlainSmallRow::holds(itemLayout) || !bench::PlainPublicationRow::holds(publicationLayout))
        state.SkipWithError("a row has more columns than the plain struct");
    for (auto _ : state) {
        qsizetype filed = 0;
        qsizetype unfiled = 0;
        // The first pass counts the filed publications and the second the unfiled ones. Each reads
        // both tables again and builds its own member set, so that the work is that of two
        // separate answers.
        for (int pass = 0; pass < 2; ++pass) {
            const auto rows
                = bench::readPlainRows<bench::PlainPublicationRow>(publications, publicationLayout, publicationCount);
            // The set folds the two items of a publication filed twice into one entry: 36,667
            // items leave 33,333 members.
            QSet<QString> members;
            for (const bench::PlainSmallRow& item :
                bench::readPlainRows<bench::PlainSmallRow>(items, itemLayout, publicationCount))
                members.insert(item.text[objectID]);
            const bool countFiled = pass == 0;
            for (const bench::PlainPublicationRow& row : rows) {
                const bool member = members.contains(row.text[uuid]);
                if (member && countFiled)
                    ++filed;
                else if (!member && !countFiled)
                    ++unfiled;
            }
        }
        if (filed + unfiled != publicationCount) {
            state.SkipWithError("wrong publication count");
            // SkipWithError marks the run as failed but does not leave the loop, so the break is
            // needed.
            break;
        }
        benchmark::DoNotOptimize(filed);
    }
    sqlite3_finalize(items);
    sqlite3_finalize(publications);
    state.SetItemsProcessed(state.iterations() * publicationCount);
}
BENCHMARK(BM_RawFilingPlain)->Unit(benchmark::kMillisecond)->Iterations(3);

// The old baseline: each row into a map of its columns.
void BM_RawFiling(benchmark::State& state)
{
    sqlite3* db = library()->db()->databaseHandle();
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM CollectionItem;", -1, &select, nullptr);
    // The column names are taken from the prepared statement once and reused for every read of the
    // items, so fetching them is not part of the timing.
    const QStringList names = bench::rawColumnNames(select);
    const QString objectID = QStringLiteral("object_id");
    for (auto _ : state) {
        qsizetype filed = 0;
        qsizetype unfiled = 0;
        for (int pass = 0; pass < 2; ++pass) {
            // Same two passes as in BM_RawFilingPlain, but each value is now found by its column
            // name in a QVariantMap and turned into a string, and those costs are part of this
            // baseline.
            const std::vector<QVariantMap> rows = bench::loadRawPublicationRows(db, publicationCount);
            QSet<QString> members;
            for (const QVariantMap& item : bench::readRawRows(select, names, publicationCount))
                members.insert(item.value(objectID).toString());
            const bool countFiled = pass == 0;
            for (const QVariantMap& row : rows) {
                const bool member = members.contains(row.value(QStringLiteral("uuid")).toString());
                if (member && countFiled)
                    ++filed;
                else if (!member && !countFiled)
                    ++unfiled;
            }
        }
        if (filed + unfiled != publicationCount) {
            state.SkipWithError("wrong publication count");
            break;
        }
        benchmark::DoNotOptimize(filed);
    }
    sqlite3_finalize(select);
    state.SetItemsProcessed(state.iterations() * publicationCount);
}
BENCHMARK(BM_RawFiling)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    return bench::runBenchmarks(
        argc, argv,
        [] {
            if (!bench::entityModelFound())
                return false;
            // Builds the library during the setup, so its 50,000 publications are in place before
            // a benchmark asks for them.
            library();
            return true;
        },
        [](const RatioReporter& reporter) {
            // Benchmark names carry the suffix "/iterations:3" because of Iterations(3) at the
            // registrations, and the names here must match it.
            reporter.printRatio("BM_FiledAndUnfiled/iterations:3", "BM_RawFilingPlain/iterations:3", " (goal <= 2)");
            reporter.printRatio("BM_FiledAndUnfiled/iterations:3", "BM_RawFiling/iterations:3", " (old baseline)");
        });
}
