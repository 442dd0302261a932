// Building the keywords controller's tag index against reading the rows it is
// built from: 50,000 publications with 4 tags each over 5,000 keywords. The
// rows are read with sqlite3_column_* into the plain fields of a struct; the
// old baseline read each into a map of its columns, and its ratio is printed
// beside.

#include "ZRFoundation/controllers/keywords/ZRKeywordsController.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteValues.h"
#include "bench/RawInserts.h"
#include "bench/RawRows.h"
#include "bench/BenchCoordinator.h"
#include "bench/BenchMain.h"

#include <QDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <vector>

namespace {

// 50,000 publications with 4 tags each make 200,000 item rows, the count that the benchmarks
// report per iteration.
constexpr int publicationCount = 50000;
constexpr int tagsPerPublication = 4;
constexpr int keywordCount = 5000;

// The sort by priority is part of the query, so both raw baselines pay for it as well.
const char* const tagItemsQuery = "SELECT * FROM KeywordItem WHERE KeywordItem.type = ? ORDER BY priority ASC";

using bench::bindText;
using bench::scratch;
using bench::uuidOf;

// The library, written once with raw inserts.
std::shared_ptr<bench::BenchCoordinator> library()
{
    // Runs on the first call and once only. main makes that call during setup, which keeps the
    // writing of the rows out of the measured times.
    static const std::shared_ptr<bench::BenchCoordinator> made = [] {
        auto coordinator
            = bench::BenchCoordinator::library(QDir(scratch().path()).filePath(QStringLiteral("keywords.db")));
        sqlite3* db = coordinator->db()->databaseHandle();
        // One transaction around all the inserts; otherwise SQLite would commit each row by
        // itself, which is far slower.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* keyword = nullptr;
        sqlite3_prepare_v2(db,
            "INSERT INTO Keyword (uuid, created_at, type, name, canonical_name) VALUES (?, ?, 0, ?, ?)", -1, &keyword,
            nullptr);
        for (int i = 0; i < keywordCount; ++i) {
            const QByteArray name = QStringLiteral("keyword %1").arg(i).toUtf8();
            bindText(keyword, 1, uuidOf('k', i));
            sqlite3_bind_double(keyword, 2, 1.6e9 + i);
            bindText(keyword, 3, name);
            bindText(keyword, 4, name);
            sqlite3_step(keyword);
            // A reset statement can be stepped again. It keeps its old bindings, so every
            // parameter is bound afresh on each pass.
            sqlite3_reset(keyword);
        }
        sqlite3_finalize(keyword);
        sqlite3_stmt* item = nullptr;
        // The literal 99 is the type that the raw benchmarks bind into tagItemsQuery; with
        // different values they would find no rows.
        sqlite3_prepare_v2(db,
            "INSERT INTO KeywordItem (uuid, created_at, keyword_id, object_id, type, priority) VALUES (?, ?, ?, ?, "
            "99, ?)",
            -1, &item, nullptr);
        int count = 0;
        for (int p = 0; p < publicationCount; ++p) {
            // count runs on across both loops, giving the items the distinct numbers 0 to 199,999
            // for their uuids.
            for (int k = 0; k < tagsPerPublication; ++k, ++count) {
                bindText(item, 1, uuidOf('i', count));
                sqlite3_bind_double(item, 2, 1.6e9 + count);
                // Publication 0 gets keywords 0, 13, 26 and 39, publication 1 gets 7, 20, 33 and
                // 46; publication 714 wraps, its second being 5011 % 5000 = 11. The four never
                // coincide within a publication, and as 7 shares no factor with 5000, each keyword
                // ends up on 40 items.
                bindText(item, 3, uuidOf('k', (p * 7 + k * 13) % keywordCount));
                bindText(item, 4, uuidOf('p', p));
                // The priority is the tag's place within its publication, 0 to 3.
                sqlite3_bind_int(item, 5, k);
                sqlite3_step(item);
                sqlite3_reset(item);
            }
        }
        sqlite3_finalize(item);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        return coordinator;
    }();
    return made;
}

void BM_BuildTagIndex(benchmark::State& state)
{
    const auto keywords = std::dynamic_pointer_cast<ZRKeywordsController>(
        library()->controllerOfClass(ZRKeywordsController::controllerClassName));
    const auto first = ZRManagedObject::newObject<ZRPublication>();
    // A new object carrying the uuid of the first stored publication, so the lookup matches the
    // items written for it without loading its row.
    first->_setUUID(QString::fromUtf8(uuidOf('p', 0)));
    for (auto _ : state) {
        state.PauseTiming();
        // Emptied outside the timed part, so that each pass has to build the index again instead
        // of finding the previous one.
        keywords->resetObjectContext();
        state.ResumeTiming();
        benchmark::DoNotOptimize(keywords->keywordItemsOfType(ZRKeywordsController::tagItemType, first));
    }
    // Counts all 200,000 items per pass although one publication is asked for, because the work
    // measured is the building of the whole index.
    state.SetItemsProcessed(state.iterations() * publicationCount * tagsPerPublication);
}
// The fixed iteration count shows up in the name as "/iterations:3", which the ratios in main look
// up.
BENCHMARK(BM_BuildTagIndex)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RawTagItemsPlain(benchmark::State& state)
{
    sqlite3* db = library()->db()->databaseHandle();
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, tagItemsQuery, -1, &select, nullptr);
    // Bound once for all passes, since resetting a statement leaves its bindings in place.
    sqlite3_bind_int(select, 1, 99);
    const bench::PlainLayout layout = bench::plainLayout(select);
    // Skipping before the loop makes it run zero times, and control still reaches the finalize
    // below.
    if (!bench::PlainSmallRow::holds(layout))
        state.SkipWithError("the item row has more columns than the plain struct");
    for (auto _ : state) {
        const auto rows
            = bench::readPlainRows<bench::PlainSmallRow>(select, layout, publicationCount * tagsPerPublication);
        // A short read would make the baseline look faster than it is, so the count is held
        // against what library() wrote.
        if (rows.size() != size_t(publicationCount * tagsPerPublication))
            state.SkipWithError("wrong item count");
        benchmark::DoNotOptimize(rows);
    }
    sqlite3_finalize(select);
    state.SetItemsProcessed(state.iterations() * publicationCount * tagsPerPublication);
}
BENCHMARK(BM_RawTagItemsPlain)->Unit(benchmark::kMillisecond)->Iterations(3);

// The old baseline: each row into a map of its columns.
void BM_RawTagItems(benchmark::State& state)
{
    sqlite3* db = library()->db()->databaseHandle();
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, tagItemsQuery, -1, &select, nullptr);
    sqlite3_bind_int(select, 1, 99);
    // Column names are fetched once, ahead of the loop, so only the reading of rows is timed.
    const QStringList names = bench::rawColumnNames(select);
    for (auto _ : state) {
        // The vector dies at the end of each pass, so freeing the maps counts into the time too.
        std::vector<QVariantMap> rows = bench::readRawRows(select, names, publicationCount * tagsPerPublication);
        benchmark::DoNotOptimize(rows);
    }
    sqlite3_finalize(select);
    state.SetItemsProcessed(state.iterations() * publicationCount * tagsPerPublication);
}
BENCHMARK(BM_RawTagItems)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    return bench::runBenchmarks(
        argc, argv,
        [] {
            if (!bench::entityModelFound())
                return false;
            // Called for its effect alone: the database is written here, before the benchmarks ask
            // for it.
            library();
            return true;
        },
        [](const RatioReporter& reporter) {
            reporter.printRatio("BM_BuildTagIndex/iterations:3", "BM_RawTagItemsPlain/iterations:3", " (goal <= 2)");
            reporter.printRatio("BM_BuildTagIndex/iterations:3", "BM_RawTagItems/iterations:3", " (old baseline)");
        });
}
