// The operation-queue controller with persisted work: 10k no-op operations,
// each recorded as a queue event in the queue-event database, scheduled (the
// event marked scheduled), run (marked running) and finished (the event
// deleted). Reports operations per second for the whole life of the work
// (creating the events too) and for scheduling and finishing events made
// beforehand, next to the same operations on a controller that persists
// nothing.

#include "ZRFoundation/files/ZRQueueController.h"
#include "ZRFoundation/model/object/ZRQueueEvent.h"
#include "ZRFoundation/storage/operations/ZROperationQueueController.h"
#include "ZRFoundation/storage/store/ZRPersistentQueueEventStoreCoordinator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

// Times the same number of do-nothing operations three ways, through one service class whose
// constructor flag decides whether it persists. The persisted runs share runPersisted, which
// replaces the database with the clock stopped, schedules one operation per event id, waits for
// them all and then checks that no event remains. The transient run needs no database and uses
// made-up ids. All database files lie in one temporary folder, which main checks before a
// benchmark starts.
constexpr int operationCount = 10000;

class NoOperation : public ZROperation {
public:
    using ZROperation::ZROperation;
    QString className() const override { return QStringLiteral("NoOperation"); }
};

class NoOperationService : public ZROperationQueueController {
public:
    explicit NoOperationService(bool persists)
        : m_persists(persists)
    { }

    QString className() const override { return QStringLiteral("NoOperationService"); }
    // The same number is used in makeEvents and finish. If they differed, finish would look for
    // another kind of event and could miss those left behind.
    qint32 queueEventType() const override { return 11; }
    bool persistsOperations() const override { return m_persists; }

    void schedule(const QString& queueEventID)
    {
        // shared_from_this() needs a service already owned by a shared pointer, so services are
        // made through create(). The operation is handed a weak pointer, which does not keep the
        // service alive.
        const std::weak_ptr<ZROperationDelegate> delegate
            = std::static_pointer_cast<ZROperationDelegate>(shared_from_this());
        scheduleOperation(
            std::make_shared<NoOperation>(queueEventID, delegate, std::weak_ptr<ZROperationObserver>(), false));
    }

private:
    const bool m_persists;
};

QTemporaryDir& scratch()
{
    static QTemporaryDir dir;
    return dir;
}

// A new queue-event database, made the shared one.
std::shared_ptr<ZRQueueController> freshStore()
{
    // Kept between calls so that the next call can close the previous database; it is null on the
    // first.
    static std::shared_ptr<ZRPersistentQueueEventStoreCoordinator> current;
    const QString path = QDir(scratch().path()).filePath(QStringLiteral("QueueEvents.queuedb"));
    if (current)
        current->closeDatabase();
    // The database goes together with its write-ahead log and shared-memory files, after the close
    // above, so no rows carry over into the next iteration. Removing a file that does not exist
    // just returns false, which is ignored.
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
    // The lambda holds its own copy of the path, so it stays usable after this function returns.
    ZRPersistentQueueEventStoreCoordinator::setDatabasePathProvider([path] { return path; });
    current = ZRPersistentQueueEventStoreCoordinator::resetDefaultCoordinator();
    return ZRQueueController::sharedQueueController();
}

QStringList makeEvents(ZRQueueController& events)
{
    QStringList ids;
    ids.reserve(operationCount);
    for (int i = 0; i < operationCount; ++i)
        ids.append(events.newQueueEventOfType(0, 11, QString(), std::nullopt)->uuid());
    return ids;
}

void finish(benchmark::State& state, const std::shared_ptr<ZRQueueController>& events)
{
    // Runs while the clock is stopped, so this query is not timed. An event still stored means an
    // operation did not complete its life, and the run is reported as an error.
    const auto left = events->queueEventsOfSubtype(11);
    if (!left.isEmpty())
        state.SkipWithError("queue events were left behind");
}

// Persisted operations on a new queue-event database each iteration; the
// events' creation is timed only with `timeCreation`.
void runPersisted(benchmark::State& state, bool timeCreation)
{
    for (auto _ : state) {
        state.PauseTiming();
        const auto events = freshStore();
        const auto service = ZROperationQueueController::create<NoOperationService>(true);
        QStringList ids;
        // Exactly one of the two makeEvents calls runs, either here with the clock stopped or
        // below with it running.
        if (!timeCreation)
            ids = makeEvents(*events);
        state.ResumeTiming();
        if (timeCreation)
            ids = makeEvents(*events);
        for (const QString& id : std::as_const(ids))
            service->schedule(id);
        // The clock covers this wait, so the time includes finishing the operations and not just
        // queuing them.
        service->waitUntilAllOperationsAreFinished();
        state.PauseTiming();
        finish(state, events);
        state.ResumeTiming();
    }
    // With three iterations this makes 30,000 items, from which the library derives the rate.
    state.SetItemsProcessed(state.iterations() * operationCount);
}

void BM_PersistedLife(benchmark::State& state)
{
    runPersisted(state, true);
}

void BM_PersistedScheduleAndFinish(benchmark::State& state)
{
    runPersisted(state, false);
}

void BM_TransientScheduleAndFinish(benchmark::State& state)
{
    QStringList ids;
    for (int i = 0; i < operationCount; ++i)
        ids.append(QStringLiteral("transient-%1").arg(i));
    for (auto _ : state) {
        // Unlike in runPersisted, making the service is timed here. The ids are reused, with a new
        // service for each iteration.
        const auto service = ZROperationQueueController::create<NoOperationService>(false);
        for (const QString& id : ids)
            service->schedule(id);
        service->waitUntilAllOperationsAreFinished();
    }
    state.SetItemsProcessed(state.iterations() * operationCount);
}

// Wall-clock time is used because the main thread's CPU time would leave out its waiting and any
// work on other threads.
BENCHMARK(BM_PersistedLife)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_PersistedScheduleAndFinish)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_TransientScheduleAndFinish)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (!scratch().isValid()) {
        std::fprintf(stderr, "No temporary folder for the queue-event database.\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Replaces the path lambda with an empty provider once the last benchmark is done.
    ZRPersistentQueueEventStoreCoordinator::setDatabasePathProvider({});
    return 0;
}
