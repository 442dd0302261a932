// A batch of 1,000 temporary search results (half of them describe library
// publications, found by DOI) merged into a fresh saved search over 50,000
// publications: library look-ups, stored copies, items and scores in one
// transaction, through the library's own publications controller. The peer is
// the look-up alone: the same controller's look-up of each result in the
// library. The old baseline, printed beside, ran both through a
// benchmark-made controller whose look-up was one indexed DOI query.

#include "ZRFoundation/controllers/ZRManagedObjectsController.h"
#include "ZRFoundation/model/collections/ZRCollectionItem.h"
#include "ZRFoundation/model/collections/ZRSearchCollection.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/storage/store/ZREntityModel.h"
#include "bench/BenchCoordinator.h"
#include "bench/BenchMain.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int publicationCount = 50000;
constexpr int resultCount = 1000;

// A minimal engine to act as the delegate of the batch. Its quality of 80 is the one batch() gives
// the results, while the library's rows have 60.
class Engine : public ZRSearchEngine {
public:
    QString identifier() const override { return QStringLiteral("org.example.catalogue"); }
    QString name() const override { return QStringLiteral("Catalogue"); }
    qint64 quality() const override { return 80; }
};

// The old baseline's publications controller: its part of a merge, written
// for the benchmark.
class BenchResultsStore : public ZRManagedObjectsController, public ZRSearchResultsStore {
public:
    explicit BenchResultsStore(const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator)
        : ZRManagedObjectsController(coordinator, &ZRPublication::staticClass(), false)
    { }
    QString className() const override { return QStringLiteral("ZRPublicationsController"); }

    // Matches on the exact DOI and takes only rows that are not marked as search results. The DOI
    // is bound as a parameter, and the index made in filledLibrary serves the look-up. Answers
    // null when no row matches.
    std::shared_ptr<ZRPublication> searchResultAlreadyPresentInLibrary(const ZRPublication& result) override
    {
        const auto found = objectsForSQL(
            QStringLiteral("SELECT * FROM Publication WHERE doi = ? AND searchresult = 0 LIMIT 1"), {result.doi()});
        return found.isEmpty() ? nullptr : std::dynamic_pointer_cast<ZRPublication>(found.first());
    }
    // The result passed in belongs to no library, so its values are merged into a new object of
    // this store's coordinator. A failed save answers null instead of an unsaved copy.
    std::shared_ptr<ZRPublication> createPersistentCopy(const std::shared_ptr<ZRPublication>& result) override
    {
        auto copy = ZRManagedObject::newObject<ZRPublication>(persistentStoreCoordinator());
        copy->mergeValuesFromManagedObject(*result, ZRMergePolicyOverwrite, nullptr);
        return copy->save() ? copy : nullptr;
    }
    std::shared_ptr<ZRCollectionItem> addPublicationToCollection(
        const std::shared_ptr<ZRPublication>& publication, const std::shared_ptr<ZRCollection>& collection) override
    {
        auto link = ZRManagedObject::newObject<ZRCollectionItem>(persistentStoreCoordinator());
        // The link holds the two uuids and not the objects, so both must have theirs by now.
        link->setCollection(collection->uuid());
        link->setObject_id(publication->uuid());
        return link->save() ? link : nullptr;
    }
    bool removePublicationFromCollection(
        const std::shared_ptr<ZRPublication>&, const std::shared_ptr<ZRCollection>&) override
    {
        return true;
    }
    std::shared_ptr<ZRCollectionItem> collectionItemForCollection(
        const std::shared_ptr<ZRCollection>&, const std::shared_ptr<ZRPublication>&) override
    {
        // Says for every pair that no item exists, so a caller cannot learn from this store
        // whether a publication is already linked.
        return nullptr;
    }
};

struct Library {
    std::shared_ptr<bench::BenchCoordinator> coordinator;
    // Held by its interface, so that mergeBatch and lookupPerResult run unchanged over the
    // library's own controller and the benchmark's.
    std::shared_ptr<ZRSearchResultsStore> store;
};

// Both databases live in this one directory under different file names. QTemporaryDir removes it
// when the static is destroyed at exit.
QTemporaryDir& folder()
{
    static QTemporaryDir made;
    return made;
}

// The library with its own publications controller, and the old baseline's.
Library& library()
{
    static Library made;
    return made;
}

Library& oldLibrary()
{
    static Library made;
    return made;
}

// The publications of a library, with an index on their DOIs.
std::shared_ptr<bench::BenchCoordinator> filledLibrary(const QString& name)
{
    auto coordinator = bench::BenchCoordinator::library(QDir(folder().path()).filePath(name));
    // One transaction around all 50,000 inserts avoids a commit for each row. A failed insert
    // returns false, which ends the filling and makes filledLibrary answer null.
    const bool filled = coordinator->transaction([&] {
        for (int index = 0; index < publicationCount; ++index) {
            if (!coordinator->executeSQL(
                    QStringLiteral("INSERT INTO Publication (uuid, type, title, doi, quality, searchresult) "
                                   "VALUES (?, 400, ?, ?, 60, 0)"),
                    {QStringLiteral("P-%1").arg(index), QStringLiteral("Library title %1").arg(index),
                        QStringLiteral("10.5000/%1").arg(index)}))
                return false;
        }
        // Created after the rows are in, so the index is built once and not updated with every
        // insert.
        return coordinator->executeSQL(QStringLiteral("CREATE INDEX IF NOT EXISTS bench_doi ON Publication (doi)"));
    });
    return filled ? coordinator : nullptr;
}

bool prepare()
{
    // Checked first, so that a missing model resource is reported by name before any library is
    // filled.
    if (ZREntityModel::pathForModelNamed(QStringLiteral("Tomely")).isEmpty()) {
        std::fprintf(stderr, "The entity model resource \"Tomely\" was not found.\n");
        return false;
    }
    Library& lib = library();
    lib.coordinator = filledLibrary(QStringLiteral("merge.db"));
    if (!lib.coordinator)
        return false;
    // The cast gives null if the coordinator has no such controller. That is reported at the end
    // of the function, and prepare then answers false.
    lib.store = std::dynamic_pointer_cast<ZRPublicationsController>(
        lib.coordinator->controllerOfClass(ZRPublicationsController::controllerClassName));
    Library& old = oldLibrary();
    old.coordinator = filledLibrary(QStringLiteral("merge-old.db"));
    if (!old.coordinator)
        return false;
    // The coordinator and the Library struct share this one controller, so what the benchmark
    // calls is the same object that is registered with the coordinator.
    const auto store = std::make_shared<BenchResultsStore>(old.coordinator);
    old.coordinator->registerController(store);
    old.store = store;
    if (!lib.store)
        std::fprintf(stderr, "The library has no publications controller of its own.\n");
    return bool(lib.store);
}

// Even results describe library publications, odd ones are new.
ZRSearchEngineOperation batch()
{
    ZRSearchEngineOperation operation{.delegate = std::make_shared<Engine>(), .results = {}, .offset = 0,
        .batchNum = 0, .batchSize = resultCount, .totalResultCount = resultCount, .canFetchMoreResults = false,
        .query = {}, .settings = std::nullopt};
    for (int index = 0; index < resultCount; ++index) {
        // The null coordinator makes these temporary objects that belong to neither library, so
        // the same batch can serve both.
        auto result = ZRManagedObject::newObject<ZRPublication>(nullptr);
        // Result 2 gets 10.5000/80, the DOI of library row P-80, and result 3 gets 10.9/new-3,
        // which no filled row has. The last even result, 998, maps to row 39,920. The factor 40
        // spreads the hits over the table, but index * 40 must stay below publicationCount or even
        // results would stop matching.
        result->setDoi(
            index % 2 == 0 ? QStringLiteral("10.5000/%1").arg(index * 40) : QStringLiteral("10.9/new-%1").arg(index));
        result->setTitle(QStringLiteral("Result %1").arg(index));
        result->setQuality(80);
        operation.results.append(result);
    }
    return operation;
}

void mergeBatch(benchmark::State& state, Library& library)
{
    for (auto _ : state) {
        // Making the batch and the empty search is kept out of the time. The search is new in
        // every iteration but the library is not reset, so whatever an earlier merge stored is
        // still there for the next one.
        state.PauseTiming();
        const ZRSearchEngineOperation operation = batch();
        auto search = ZRManagedObject::newObject<ZRSearchCollection>(library.coordinator);
        state.ResumeTiming();
        if (!search->mergeResultsOfOperation(operation, *library.store)) {
            // SkipWithError does not leave the loop by itself, hence the break.
            state.SkipWithError("merge failed");
            break;
        }
    }
}

// The even results describe library publications and must be found; the
// odd ones are found once a merge has stored them.
void lookupPerResult(benchmark::State& state, Library& library)
{
    int foundEven = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const ZRSearchEngineOperation operation = batch();
        state.ResumeTiming();
        // Starts again in every iteration, so the check after the loop judges one batch of
        // look-ups and not their sum.
        foundEven = 0;
        for (qsizetype index = 0; index < operation.results.size(); ++index) {
            const bool found
                = library.store->searchResultAlreadyPresentInLibrary(*operation.results.at(index)) != nullptr;
            // The condition groups as (found && even) ? 1 : 0. Odd results are looked up and timed
            // as well but not counted, since whether they are found depends on earlier merges.
            foundEven += found && index % 2 == 0 ? 1 : 0;
        }
        benchmark::DoNotOptimize(foundEven);
    }
    // Half of 1,000 results are even, so exactly 500 must be found. Otherwise the baseline would
    // be timing misses, and the ratio to the merge would mean nothing.
    if (foundEven != resultCount / 2)
        state.SkipWithError("the look-ups did not find the library's publications");
}

void BM_MergeBatch(benchmark::State& state)
{
    mergeBatch(state, library());
}

void BM_LookupPerResult(benchmark::State& state)
{
    lookupPerResult(state, library());
}

// The same merge as BM_MergeBatch, but on the second library, so the two controllers never work on
// the same database.
void BM_MergeBatchBenchController(benchmark::State& state)
{
    mergeBatch(state, oldLibrary());
}

void BM_LookupPerResultBenchController(benchmark::State& state)
{
    lookupPerResult(state, oldLibrary());
}

// The iteration and repetition counts appear in the reported names as
// "/iterations:3/repeats:3_median". The names in main must change with them.
BENCHMARK(BM_MergeBatch)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_LookupPerResult)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_MergeBatchBenchController)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_LookupPerResultBenchController)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    return bench::runBenchmarks(argc, argv, prepare, [](const RatioReporter& reporter) {
        // Each merge is divided by the look-up over the same library and controller, so each ratio
        // shows what storing copies, items and scores adds to finding the publications. Only the
        // first one has a goal.
        reporter.printRatio("BM_MergeBatch/iterations:3/repeats:3_median",
            "BM_LookupPerResult/iterations:3/repeats:3_median", " (goal: at most 2)");
        reporter.printRatio("BM_MergeBatchBenchController/iterations:3/repeats:3_median",
            "BM_LookupPerResultBenchController/iterations:3/repeats:3_median",
            " (old baseline: the benchmark's own controller)");
    });
}
