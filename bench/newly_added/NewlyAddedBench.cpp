// Finishing the publications the companion added after a run of the host:
// 5,000 newly added publications among 10,000, through the check the host runs
// when the library's services start, next to raw prepared UPDATEs of the same
// rows' "newly_added" in one transaction.

#include "ZRFoundation/citations/companion/ZRQuotivaMethods.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "bench/BenchCoordinator.h"
#include "bench/BenchMain.h"
#include "platform/notifications/ZRNotificationCenter.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

namespace {

constexpr int publicationCount = 10000;
// Has to stay half of publicationCount, since the rows are picked by parity: every second one of
// 10,000 makes 5,000.
constexpr int newlyAddedCount = 5000;

using bench::BenchCoordinator;

QTemporaryDir& scratch()
{
    // This static is first reached while library() builds its own, so it is complete earlier and
    // destroyed later. The folder therefore outlives the static coordinator whose database lies in
    // it.
    static QTemporaryDir dir;
    return dir;
}

// Creates and fills the library on the first call. Both benchmarks then work on this one database,
// and markNewlyAdded brings the flags back to the same state before each iteration.
std::shared_ptr<BenchCoordinator> library()
{
    static const std::shared_ptr<BenchCoordinator> made = [] {
        auto coordinator
            = BenchCoordinator::library(QDir(scratch().path()).filePath(QStringLiteral("newly_added.db")));
        // All saves share one transaction, and the first failed save ends the filling by returning
        // false.
        coordinator->transaction([&] {
            for (int i = 0; i < publicationCount; ++i) {
                auto publication = ZRManagedObject::newObject<ZRPublication>(coordinator);
                publication->setType(400);
                publication->setTitle(QStringLiteral("Cited from the manuscript, paper %1").arg(i));
                publication->setAuthor_string(QStringLiteral("Amundsen and Quist %1").arg(i % 311));
                publication->setDoi(QStringLiteral("10.1000/added.%1").arg(i));
                // Even i are flagged. In a table filled from empty, i = 0 gets ROWID 1, so these
                // are the rows with odd ROWID that the SQL below selects.
                publication->setNewly_added(i % 2 == 0);
                if (!coordinator->saveManagedObject(publication))
                    return false;
            }
            return true;
        });
        return coordinator;
    }();
    return made;
}

// The connection stays the coordinator's own, so callers use it but must not close it.
sqlite3* handle()
{
    return library()->db()->databaseHandle();
}

// Marks the same 5,000 rows newly added again and lets queued announcements
// be delivered, outside the timed part.
void markNewlyAdded(benchmark::State& state)
{
    state.PauseTiming();
    // Delivers what the previous iteration left in the event queue, so that work is not charged to
    // the next measurement.
    QCoreApplication::processEvents();
    // The comparison yields 1 or 0, so one statement sets the odd rows and clears the even ones:
    // ROWID 3 gets 1 and ROWID 4 gets 0.
    sqlite3_exec(handle(), "UPDATE Publication SET newly_added = (ROWID % 2 = 1)", nullptr, nullptr, nullptr);
    state.ResumeTiming();
}

void BM_CheckForNewlyAdded(benchmark::State& state)
{
    // The controller is made once before the loop, so its construction is not part of the result.
    auto publications = std::make_shared<ZRManagedObjectsController>(
        library(), ZRManagedObject::classForEntity(QStringLiteral("Publication")), false);
    for (auto _ : state) {
        markNewlyAdded(state);
        if (!ZRQuotivaMethods::checkForNewlyAddedPublicationsSinceLastRun(
                *publications, ZRNotificationCenter::defaultCenter())) {
            // In a range-based benchmark loop SkipWithError does not leave the loop by itself,
            // hence the break.
            state.SkipWithError("the check failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * newlyAddedCount);
}

void BM_RawUpdates(benchmark::State& state)
{
    // The uuids are collected once, untimed. The list stays valid for all iterations because the
    // updates change neither uuid nor ROWID.
    QList<QByteArray> uuids;
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(handle(), "SELECT uuid FROM Publication WHERE ROWID % 2 = 1", -1, &select, nullptr);
    // The text pointer is valid only until the next step, and QByteArray takes its own copy of it.
    while (sqlite3_step(select) == SQLITE_ROW)
        uuids.append(reinterpret_cast<const char*>(sqlite3_column_text(select, 0)));
    sqlite3_finalize(select);
    for (auto _ : state) {
        markNewlyAdded(state);
        // One transaction around all updates means a single commit for 5,000 rows. Preparing the
        // statement and committing are both timed.
        sqlite3_exec(handle(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_stmt* update = nullptr;
        sqlite3_prepare_v2(handle(), "UPDATE Publication SET newly_added = 0 WHERE uuid = ?", -1, &update, nullptr);
        for (const QByteArray& uuid : uuids) {
            // SQLITE_STATIC spares a copy and requires the bytes to stay in place while bound,
            // which holds because uuids is not modified during the loop.
            sqlite3_bind_text(update, 1, uuid.constData(), int(uuid.size()), SQLITE_STATIC);
            sqlite3_step(update);
            // A statement must be reset after stepping before it accepts the next uuid.
            sqlite3_reset(update);
        }
        sqlite3_finalize(update);
        sqlite3_exec(handle(), "COMMIT", nullptr, nullptr, nullptr);
    }
    state.SetItemsProcessed(state.iterations() * newlyAddedCount);
}

// The fixed count adds "/iterations:5" to the name that main uses for the ratio.
BENCHMARK(BM_CheckForNewlyAdded)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawUpdates)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The check runs the model test first and builds the library only if that succeeds, so the
    // filling is done there and not inside a benchmark.
    return bench::runBenchmarks(
        argc, argv,
        [] { return bench::entityModelFound() && library(); },
        [](const RatioReporter& reporter) {
            reporter.printRatio(
                "BM_CheckForNewlyAdded/iterations:5", "BM_RawUpdates/iterations:5", " (goal <= 10)");
        });
}
