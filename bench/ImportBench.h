#pragma once

// The two halves of an import benchmark: a synchronous import of files
// through the import controller (nothing stored), and command-line tools
// reading the same files in the same run; registered, run and compared by one
// call from main() once the files are written into a scratch home.

#include "ZRFoundation/import/core/ZRImportController.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "bench/RatioReporter.h"
#include "bench/ScratchLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace bench {

// A command-line tool run on one file, its output thrown away; YES when it
// ran and exited with 0.
inline bool runTool(const QString& tool, const QStringList& arguments)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(tool, arguments);
    return process.waitForFinished(-1) && process.exitCode() == 0;
}

// Ends the main loop that waits for an asynchronous import (its calls come on
// the main thread).
class FinishObserver : public ZRImportObserver {
public:
    explicit FinishObserver(QEventLoop& loop)
        : m_loop(loop)
    { }
    void didFinishImport(const std::shared_ptr<ZRPlugin>&) override { m_loop.quit(); }

private:
    QEventLoop& m_loop;
};

// What one import benchmark compares.
struct ImportComparison {
    QString importerIdentifier;
    // The publications the import must answer for the files.
    qsizetype expected = 0;
    // The peer's benchmark name and the programs it needs (skipped when one
    // is missing).
    std::string peerName;
    QStringList programs;
    // Runs the peer on one file with the programs found, in their order.
    std::function<bool(const QStringList& tools, const QString& path)> peer;
    // Where the peer's programs read one file per call but the library
    // under them can be called in this process: its benchmark name and the
    // same work on every file. It is then the baseline, and the programs run
    // per file (a process start each) the old one.
    std::string inProcessName;
    std::function<bool(const QStringList& paths)> inProcess;
};

// In a scratch home with its library open, `makeFiles` writes the input and
// answers its paths (empty: failed); then the import and the peer run over
// the same files and ours / peer is printed (goal: at most 1).
inline int runImportBenchmarks(int argc, char** argv, const std::function<QStringList(const QDir& home)>& makeFiles,
    const ImportComparison& comparison)
{
    QTemporaryDir home;
    if (!useScratchHome(home))
        return 1;
    QCoreApplication application(argc, argv);
    if (!openScratchLibrary())
        return 1;
    const QStringList paths = makeFiles(QDir(home.path()));
    if (paths.isEmpty()) {
        std::fprintf(stderr, "Cannot write the files to import\n");
        return 1;
    }
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls.append(QUrl::fromLocalFile(path));

    const auto ours = [&](benchmark::State& state) {
        const std::shared_ptr<ZRImportController> controller = ZRPluginController::create<ZRImportController>();
        const auto importer
            = std::dynamic_pointer_cast<ZRImporter>(controller->pluginWithIdentifier(comparison.importerIdentifier));
        qsizetype publications = 0;
        for (auto _ : state)
            publications = controller->importedPublicationsFromFileURLs(urls, importer, nullptr).size();
        if (publications != comparison.expected)
            state.SkipWithError("the import did not answer every record");
        state.counters["records"] = double(publications);
    };
    const auto peer = [&](benchmark::State& state) {
        QStringList tools;
        for (const QString& program : comparison.programs)
            tools.append(QStandardPaths::findExecutable(program));
        if (tools.contains(QString())) {
            state.SkipWithError("a peer program is not installed");
            return;
        }
        for (auto _ : state) {
            for (const QString& path : paths) {
                if (!comparison.peer(tools, path)) {
                    state.SkipWithError("the peer failed");
                    return;
                }
            }
        }
    };
    const auto inProcess = [&](benchmark::State& state) {
        for (auto _ : state) {
            if (!comparison.inProcess(paths)) {
                state.SkipWithError("the peer failed");
                return;
            }
        }
    };
    std::vector<benchmark::internal::Benchmark*> registered{benchmark::RegisterBenchmark("BM_Import", ours),
        benchmark::RegisterBenchmark(("BM_" + comparison.peerName).c_str(), peer)};
    if (comparison.inProcess)
        registered.push_back(benchmark::RegisterBenchmark(("BM_" + comparison.inProcessName).c_str(), inProcess));
    for (auto* benchmarkRun : registered) {
        benchmarkRun->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true)
            ->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const std::string suffix = "/iterations:1/repeats:5/real_time_median";
    if (comparison.inProcess) {
        reporter.printRatio("BM_Import" + suffix, "BM_" + comparison.inProcessName + suffix, " (goal: at most 1)");
        reporter.printRatio("BM_Import" + suffix, "BM_" + comparison.peerName + suffix, " (old baseline)");
    } else {
        reporter.printRatio("BM_Import" + suffix, "BM_" + comparison.peerName + suffix, " (goal: at most 1)");
    }
    benchmark::Shutdown();
    ZRLibraryStoreCoordinator::defaultCoordinator()->closeDatabase();
    return 0;
}

// A file of that name in the home holding the content; empty when it cannot
// be written.
inline QStringList writtenFile(const QDir& home, const QString& name, const QByteArray& content)
{
    QFile file(home.filePath(name));
    if (content.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return {};
    return {file.fileName()};
}

} // namespace bench
