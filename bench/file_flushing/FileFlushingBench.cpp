/*
 * Measures how long freshly written files take to reach the disk when a whole batch goes to one
 * call, against one call per file. Both benchmarks pass their flush as a callable to a shared
 * template, which writes the files, flushes them batch by batch and removes them, with the clock
 * running for the flushing alone. The report prints the ratio of the two medians.
 */
#include "bench/BenchMain.h"

#include "ZRFoundation/foundation/FileManagerExtensions.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

namespace {

// 300 files in batches of 20 make 15 flush calls an iteration, over about 59 MiB.
constexpr int fileCount = 300;
constexpr int batchSize = 20;
constexpr qsizetype fileSize = 200 * 1024;

// Fresh files (written, not yet flushed) in a folder on the disk the
// library lives on, not in a memory file system.
QStringList writeFiles(const QString& folder)
{
    const QByteArray content(fileSize, 'p');
    QStringList paths;
    for (int i = 0; i < fileCount; ++i) {
        const QString path = QStringLiteral("%1/file-%2.pdf").arg(folder).arg(i);
        QFile file(path);
        // A short write counts as a failure too; the empty list tells the caller.
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return {};
        paths.append(path);
    }
    return paths;
}

template <class Flush> void flushInBatches(benchmark::State& state, Flush flush)
{
    // The folder is made under the working directory, so where the program is started decides
    // which disk is measured.
    QTemporaryDir folder(QDir::currentPath() + QStringLiteral("/flushing-XXXXXX"));
    for (auto _ : state) {
        state.PauseTiming();
        const QStringList paths = writeFiles(folder.path());
        if (paths.isEmpty())
            return state.SkipWithError("The files could not be written");
        state.ResumeTiming();
        for (qsizetype start = 0; start < paths.size(); start += batchSize)
            if (!flush(paths.mid(start, batchSize)))
                return state.SkipWithError("A flush failed");
        state.PauseTiming();
        for (const QString& path : paths)
            QFile::remove(path);
        state.ResumeTiming();
    }
}

void BM_SyncEachToDisk(benchmark::State& state)
{
    flushInBatches(state, [](const QStringList& batch) { return zr::syncEachToDisk(batch, true); });
}
BENCHMARK(BM_SyncEachToDisk)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7)->ReportAggregatesOnly(true);

// The baseline: each file flushed in turn, its data waited for before the
// next one starts.
void BM_OneFlushAfterAnother(benchmark::State& state)
{
    flushInBatches(state, [](const QStringList& batch) {
        return std::all_of(
            batch.cbegin(), batch.cend(), [](const QString& path) { return zr::syncToDisk(path, true); });
    });
}
BENCHMARK(BM_OneFlushAfterAnother)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    return bench::runInterleavedBenchmarks(
        argc, argv, [] { return true; },
        [](const RatioReporter& reporter) {
            // These names carry the iteration and repetition counts, so they must change with the
            // registrations above.
            reporter.printRatio("BM_SyncEachToDisk/iterations:1/repeats:7_median",
                "BM_OneFlushAfterAnother/iterations:1/repeats:7_median", " (lower is better)");
        });
}
