// The batch-loading array against one query: a library of 100k publications is
// read in list order through a ZRFetchingArray of their uuids (batches of 200,
// five kept), taking the title of each object as a list view does; next to it
// the same rows are read by one SELECT with raw sqlite3_column_* calls into
// the plain fields of a struct and the same column taken. Prints the ratio;
// the goal is at most 1.5. The old baseline, printed beside, loaded the rows
// as objects through the store coordinator in one query.

#include "ZRFoundation/model/object/ZRFetchingArray.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "bench/BenchCoordinator.h"
#include "bench/RatioReporter.h"
#include "bench/RawRows.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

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

// One raw query: every column of each row into plain fields, the title taken.
void BM_RawQuery(benchmark::State& state)
{
    const Library& data = library();
    sqlite3* db = data.coordinator->db()->databaseHandle();
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM Publication;", -1, &statement, nullptr);
    const bench::PlainLayout layout = bench::plainLayout(statement);
    const int title = layout.field(statement, "title");
    if (!bench::PlainPublicationRow::holds(layout))
        state.SkipWithError("the publication row has more columns than the plain struct");
    for (auto _ : state) {
        const auto rows = bench::readPlainRows<bench::PlainPublicationRow>(statement, layout, publicationCount);
        std::vector<QString> titles;
        titles.reserve(publicationCount);
        for (const bench::PlainPublicationRow& row : rows)
            titles.push_back(row.text[title]);
        if (titles.size() != size_t(publicationCount))
            state.SkipWithError("reading failed");
        benchmark::DoNotOptimize(titles);
    }
    sqlite3_finalize(statement);
    state.SetItemsProcessed(state.iterations() * publicationCount);
}

BENCHMARK(BM_RawQuery)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OneQuery)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FetchingArray)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_FetchingArray/iterations:3", "BM_RawQuery/iterations:3", " (goal: at most 1.5)");
    reporter.printRatio("BM_FetchingArray/iterations:3", "BM_OneQuery/iterations:3", " (old baseline)");
    benchmark::Shutdown();
    return 0;
}
