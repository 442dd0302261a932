// A plug-in run of 10,000 no-op operations: each is scheduled with the
// plug-in's controller, runs on the plug-in's queue (two at a time) and is
// booked as finished; the run saves at most every 3 seconds and once at the
// end. The baseline runs the same operations on a bare operation queue of the
// same width. Both queues take all operations before they start any, so the
// plug-in's run is one run. Goal: the plug-in run takes at most 1.5 times the baseline, with
// one save per 3-second window.

#include "ZRFoundation/plugins/ZRPlugin.h"
#include "ZRFoundation/plugins/ZRPluginController.h"
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "bench/RatioReporter.h"
#include "bench/ScratchLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

constexpr int operationCount = 10000;

class NoOperation : public ZRPluginOperation {
public:
    using ZRPluginOperation::ZRPluginOperation;
    QString className() const override { return QStringLiteral("NoOperation"); }
};

class NoOperationPlugin : public ZRPlugin {
public:
    QString className() const override { return QStringLiteral("NoOperationPlugin"); }
    QString name() const override { return QStringLiteral("No Operation"); }
    void setupPlugin() override { setIdentifier(QStringLiteral("com.bench.nooperation")); }
};

// Counts its saves and tells when the run is over.
class CountingController : public ZRPluginController {
public:
    QString className() const override { return QStringLiteral("CountingController"); }
    void loadPlugins() override
    {
        plugin = addPlugin<NoOperationPlugin>();
        ZRPluginController::loadPlugins();
    }
    void saveFinishedOperationsAfterProcessingOperation(const std::shared_ptr<ZROperation>& operation) override
    {
        ++saves;
        ZRPluginController::saveFinishedOperationsAfterProcessingOperation(operation);
    }
    void pluginDidFinishFinalOperation(const std::shared_ptr<ZROperation>&) override
    {
        endRun();
        const std::lock_guard lock(mutex);
        over = true;
        ended.notify_all();
    }
    void waitForTheEnd()
    {
        std::unique_lock lock(mutex);
        ended.wait(lock, [this] { return over; });
        over = false;
    }

    std::shared_ptr<NoOperationPlugin> plugin;
    int saves = 0;
    std::mutex mutex;
    std::condition_variable ended;
    bool over = false;
};

void BM_BareQueue(benchmark::State& state)
{
    for (auto _ : state) {
        const auto queue = ZROperationQueue::create(QStringLiteral("bare"));
        queue->setMaxConcurrentOperationCount(2);
        queue->setSuspended(true);
        for (int i = 0; i < operationCount; ++i)
            queue->addOperation(std::make_shared<NoOperation>(
                QString(), std::weak_ptr<ZROperationDelegate>(), std::weak_ptr<ZROperationObserver>(), false));
        queue->setSuspended(false);
        queue->waitUntilAllOperationsAreFinished();
    }
    state.SetItemsProcessed(state.iterations() * operationCount);
}

void BM_PluginRun(benchmark::State& state)
{
    const auto controller = ZRPluginController::create<CountingController>();
    const std::weak_ptr<ZROperationDelegate> delegate = controller->plugin;
    const auto queue = controller->plugin->operationQueue();
    int saves = 0;
    for (auto _ : state) {
        controller->saves = 0;
        queue->setSuspended(true);
        for (int i = 0; i < operationCount; ++i)
            controller->plugin->runOperation(
                std::make_shared<NoOperation>(QString(), delegate, std::weak_ptr<ZROperationObserver>(), false));
        queue->setSuspended(false);
        controller->waitForTheEnd();
        controller->plugin->operationQueue()->waitUntilAllOperationsAreFinished();
        saves += controller->saves;
    }
    state.counters["saves_per_run"] = double(saves) / double(state.iterations());
    state.SetItemsProcessed(state.iterations() * operationCount);
}

BENCHMARK(BM_BareQueue)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(9)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_PluginRun)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(9)->ReportAggregatesOnly(true)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    if (!bench::useScratchHome(home))
        return 1;
    QCoreApplication application(argc, argv);
    if (!bench::openScratchLibrary())
        return 1;
    // The two runs take turns, so a busy machine weighs on both alike.
    std::vector<char*> arguments(argv, argv + argc);
    char interleaving[] = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleaving);
    int count = int(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_PluginRun/iterations:5/repeats:9/real_time_median",
        "BM_BareQueue/iterations:5/repeats:9/real_time_median",
        " (goal: at most 1.5; one save per run of less than 3 seconds)");
    benchmark::Shutdown();
    ZRLibraryStoreCoordinator::defaultCoordinator()->closeDatabase();
    return 0;
}
