// 10,000 changed rows of one library reaching another through a shared
// folder, against the least the same work can cost, in one run.
//
// Each iteration makes two fresh libraries of one global id (processes of
// sync_e2e_library with their own homes), both synced once while empty; then
// the first gains 10,000 publications. Ours, timed: the first library's sync
// run (its patch made and written into the folder) and the second's (the
// patch read, merged, recorded), a process each. The baseline, timed: `cp` of
// the very patch file the first library's run wrote (that run untimed) and
// plain inserts of the same rows into the second library's database. Both end
// with the second library holding all rows, which is checked.
#include "bench/BenchMain.h"
#include "bench/SyncLibraryProcesses.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QUuid>

namespace {

struct TwoLibraries {
    QString remote;
    QString a;
    QString b;
};

// Both libraries made and synced once while empty; the first has the rows.
bool prepare(const QTemporaryDir& root, TwoLibraries& libraries)
{
    libraries.remote = root.filePath(QStringLiteral("remote"));
    libraries.a = root.filePath(QStringLiteral("A"));
    libraries.b = root.filePath(QStringLiteral("B"));
    QDir().mkpath(libraries.remote);
    const QString globalID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    for (const QString& home : {libraries.a, libraries.b})
        if (bench::runSyncLibrary(home, libraries.remote, {QStringLiteral("create"), globalID}) != 0
            || bench::runSyncLibrary(home, libraries.remote, {QStringLiteral("sync")}) != 0)
            return false;
    return bench::runSyncLibrary(libraries.a, libraries.remote, {QStringLiteral("sql"), bench::syncInsertRows()}) == 0;
}

void BM_SharedFolderSync(benchmark::State& state)
{
    for (auto _ : state) {
        QTemporaryDir root(QDir::currentPath() + QStringLiteral("/shared-folder-sync-XXXXXX"));
        TwoLibraries libraries;
        if (!prepare(root, libraries))
            return state.SkipWithError("the libraries were not made");
        double seconds = 0;
        if (const char* failure = bench::timeSyncOfTwo(libraries.a, libraries.b, libraries.remote, {}, &seconds))
            return state.SkipWithError(failure);
        state.SetIterationTime(seconds);
    }
}

void BM_CopyPatchAndInsertRows(benchmark::State& state)
{
    for (auto _ : state) {
        QTemporaryDir root(QDir::currentPath() + QStringLiteral("/shared-folder-sync-XXXXXX"));
        TwoLibraries libraries;
        if (!prepare(root, libraries))
            return state.SkipWithError("the libraries were not made");
        const QString patches = QDir(libraries.remote).filePath(QStringLiteral("Patches"));
        const QStringList before = QDir(patches).entryList(QDir::Files, QDir::Name);
        if (bench::runSyncLibrary(libraries.a, libraries.remote, {QStringLiteral("sync")}) != 0)
            return state.SkipWithError("the first library's sync failed");
        const QStringList made = bench::newFilesIn(patches, before);
        if (made.size() != 1)
            return state.SkipWithError("the sync did not write one patch");
        const QString copy = root.filePath(QStringLiteral("copied-patch"));
        QElapsedTimer timer;
        timer.start();
        QProcess cp;
        cp.start(QStringLiteral("cp"), {made.first(), copy});
        const bool copied = cp.waitForFinished(60000) && cp.exitCode() == 0;
        const bool inserted = copied && bench::syncPlainInsert(bench::syncLibraryDatabase(libraries.b));
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        if (!inserted)
            return state.SkipWithError("the copy or the inserts failed");
        if (bench::syncPublicationCount(bench::syncLibraryDatabase(libraries.b)) != bench::syncChangedRows())
            return state.SkipWithError("the inserts left another count");
        state.SetIterationTime(seconds);
    }
}

BENCHMARK(BM_SharedFolderSync)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_CopyPatchAndInsertRows)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    return bench::runBenchmarks(argc, argv, bench::syncTestProgramPresent, [](const RatioReporter& reporter) {
        reporter.printRatio("BM_SharedFolderSync/iterations:3/manual_time",
            "BM_CopyPatchAndInsertRows/iterations:3/manual_time", " (goal: at most 2.5)");
    });
}
