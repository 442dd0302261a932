// The batch-loading array against one query: a library of 100k publications is
// read in list order through a ZRFetchingArray of their uuids (batches of 200,
// five kept), taking the title of each object as a list view does; next to it
// the same rows are loaded as objects by one SELECT and the same column read.
// Prints the ratio; the goal is at most 1.5.

#include "ZRFoundation/model/object/ZRFetchingArray.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "bench/BenchCoordinator.h"
#include "bench/RatioReporter.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int publicationCount = 100000;
constexpr quint64 batchSize = 200;

struct Library {
    std::shared_ptr<bench::BenchCoordinator> coordinator;
    // The list order of a collection: not the order of the rows.
    QStringList uuids;
};

const Library& library()
{
    static QTemporaryDir scratch;
    static const Library made = [] {
        Library result;
        result.coordinator = bench::BenchCoordinator::library(QDir(scratch.path()).filePath(QStringLiteral("fetching.db")));
        const auto& coordinator = result.coordinator;
        coordinator->transaction([&] {
            for (int i = 0; i < publicationCount; ++i) {
                auto publication = ZRManagedObject::newObject<ZRPublication>(coordinator);
                publication->setType(400);
                publication->setSubtype(400);
                publication->setTitle(QStringLiteral("A study of tidal currents, case %1").arg(i));
                publication->setDoi(QStringLiteral("10.1000/tides.%1").arg(i));
                if (!coordinator->saveManagedObject(publication))
                    return false;
                result.uuids.append(publication->uuid());
            }
            return true;
        });
        // Every seventh publication from the end, then the rest: a sort order
        // that jumps around the table.
        QStringList ordered;
        for (qsizetype start = 0; start < 7; ++start) {
            for (qsizetype i = result.uuids.size() - 1 - start; i >= 0; i -= 7)
                ordered.append(result.uuids.at(i));
        }
        result.uuids = ordered;
        return result;
    }();
    return made;
}

void BM_FetchingArray(benchmark::State& state)
{
    const Library& data = library();
    for (auto _ : state) {
        const ZRFetchingArray array(QStringLiteral("Publication"), data.uuids, batchSize, data.coordinator);
        std::vector<QString> titles;
        titles.reserve(publicationCount);
        for (const std::shared_ptr<ZRManagedObject>& object : array) {
            if (!object)
                break;
            titles.push_back(static_cast<const ZRPublication&>(*object).title());
        }
        if (titles.size() != size_t(publicationCount))
            state.SkipWithError("reading failed");
        benchmark::DoNotOptimize(titles);
    }
    state.SetItemsProcessed(state.iterations() * publicationCount);
}

void BM_OneQuery(benchmark::State& state)
{
    const Library& data = library();
    for (auto _ : state) {
        const auto objects = data.coordinator->selectManagedObjectsForEntity(QStringLiteral("Publication"));
        if (!objects || objects->size() != publicationCount) {
            state.SkipWithError("loading failed");
            break;
        }
        std::vector<QString> titles;
        titles.reserve(publicationCount);
        for (const auto& object : *objects)
            titles.push_back(static_cast<const ZRPublication&>(*object).title());
        benchmark::DoNotOptimize(titles);
    }
    state.SetItemsProcessed(state.iterations() * publicationCount);
}

BENCHMARK(BM_OneQuery)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FetchingArray)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_FetchingArray/iterations:3", "BM_OneQuery/iterations:3", " (goal: at most 1.5)");
    benchmark::Shutdown();
    return 0;
}
