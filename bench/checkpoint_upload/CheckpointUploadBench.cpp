/*
 * Measures how long the sync engine takes to send a checkpoint of a large library to a shared
 * folder, against sqlite3, zip and cp doing the same work on the same database. prepareLibrary
 * fills a scratch library and leaves the engine and the folder transport in two globals for the
 * timed runs. Both benchmarks empty the remote folder with the clock stopped before each upload.
 */
#include "bench/BenchMain.h"
#include "bench/ScratchLibrary.h"

#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "ZRFoundation/sync/engine/ZRRemoteLibraryManager.h"
#include "ZRFoundation/sync/transports/ZRSharedLibraryFileAccessController.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <future>

namespace {

// Rows of about 1 KB of text each; with their change-log rows the library
// holds about 200 MB.
constexpr int rowCount = 113000;

// Lies under the current directory, so the remote folder and the tools' work folder share one file
// system. It is removed when the static is destroyed at exit.
QTemporaryDir* scratch()
{
    static QTemporaryDir folder(QDir::currentPath() + QStringLiteral("/checkpoint-upload-XXXXXX"));
    return &folder;
}

QString remoteFolder()
{
    return scratch()->filePath(QStringLiteral("Remote"));
}

// Both stay null until prepareLibrary sets them, and the engine benchmark dereferences them
// unchecked.
std::shared_ptr<ZRRemoteLibraryManager> engine;
std::shared_ptr<ZRSharedLibraryFileAccessController> remote;

bool prepareLibrary()
{
    // The order matters: && opens the library only once the scratch home is in place.
    if (!bench::useScratchHome(*scratch()) || !bench::openScratchLibrary())
        return false;
    const auto library = ZRLibraryStoreCoordinator::defaultCoordinator();
    bool filled = false;
    library->transaction([&] {
        // The recursion has no end condition of its own; LIMIT stops it at rowCount. Each
        // randomblob(250) becomes 500 hex digits, so a note has 1,001 characters with its space,
        // and being random it shrinks only to about half when compressed.
        filled = library->executeSQL(
            QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n LIMIT %1) "
                           "INSERT INTO Publication (uuid, title, notes) SELECT hex(randomblob(16)), 'Title ' || i, "
                           "hex(randomblob(250)) || ' ' || hex(randomblob(250)) FROM n")
                .arg(rowCount));
        return filled;
    });
    if (!filled) {
        std::fprintf(stderr, "The library could not be filled.\n");
        return false;
    }
    std::printf("Library: %.0f MB\n", double(QFileInfo(library->databasePath()).size()) / 1e6);
    engine = ZRRemoteLibraryManager::make();
    engine->setLibraryStoreCoordinator(library);
    QDir().mkpath(remoteFolder());
    remote = ZRSharedLibraryFileAccessController::create(remoteFolder(), QStringLiteral("Bench"));
    return engine && remote;
}

void clearRemote()
{
    QDir(remoteFolder()).removeRecursively();
    QDir().mkpath(remoteFolder());
}

void BM_EngineCheckpointUpload(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        clearRemote();
        state.ResumeTiming();
        // The transport's blocking forms refuse the main thread.
        std::async(std::launch::async, [] { engine->updateCheckpointFileIfNeededWithRemoteFileWriter(*remote); }).get();
        state.PauseTiming();
        // The upload counts only if it left exactly one file. A folder that was never created
        // lists as empty and so fails too.
        if (QDir(remoteFolder() + QStringLiteral("/CompressedCheckpoints")).entryList(QDir::Files).size() != 1)
            return state.SkipWithError("No checkpoint was sent");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_EngineCheckpointUpload)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

bool runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    // waitForFinished also returns false when the program cannot be started, so an absent tool
    // counts as a failure. The exit code means something only after a normal exit, hence the
    // status test before it.
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// The same work done by the tools: backup, vacuum, zip, copy.
void BM_ToolsCheckpointUpload(benchmark::State& state)
{
    const QString live = ZRLibraryStoreCoordinator::defaultCoordinator()->databasePath();
    const QString work = scratch()->filePath(QStringLiteral("tools"));
    for (auto _ : state) {
        state.PauseTiming();
        clearRemote();
        // zip adds to an archive that already exists, so leftovers of the last run must go.
        QDir(work).removeRecursively();
        QDir().mkpath(work);
        const QString copy = work + QStringLiteral("/Database.tomelydb-1");
        state.ResumeTiming();
        // Each step reads the file the one before it wrote, and && stops at the first failure. The
        // backup command takes a consistent copy even while this process holds the library open.
        const bool done = runTool(QStringLiteral("sqlite3"), {live, QStringLiteral(".backup '%1'").arg(copy)})
            && runTool(QStringLiteral("sqlite3"), {copy, QStringLiteral("VACUUM")})
            && runTool(QStringLiteral("zip"), {QStringLiteral("-qj"), copy + QStringLiteral(".zip"), copy})
            && runTool(QStringLiteral("cp"),
                {copy + QStringLiteral(".zip"), remoteFolder() + QStringLiteral("/Database.tomelydb-1")});
        if (!done)
            return state.SkipWithError("A tool failed");
    }
}
BENCHMARK(BM_ToolsCheckpointUpload)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    return bench::runInterleavedBenchmarks(argc, argv, prepareLibrary, [](const RatioReporter& reporter) {
        // The names repeat the registered iteration and repetition counts and have to change with
        // them.
        reporter.printRatio("BM_EngineCheckpointUpload/iterations:1/repeats:5_median",
            "BM_ToolsCheckpointUpload/iterations:1/repeats:5_median", " (goal: at most 1.3)");
    });
}
