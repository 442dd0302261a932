#pragma once

// The two halves of an import benchmark: a synchronous import of a file
// through the import controller (nothing stored), and a command-line
// converter reading the same file in the same run; and the main() that writes
// the file into a scratch home, runs both and prints their ratio.

#include "ZRFoundation/import/core/ZRImportController.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "bench/RatioReporter.h"
#include "bench/ScratchLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace bench {

// The file the benchmarks read, set by runImportBenchmarks.
inline QString& importFilePath()
{
    static QString path;
    return path;
}

inline void runSynchronousImport(benchmark::State& state, const QString& importerIdentifier, qsizetype expected)
{
    const std::shared_ptr<ZRImportController> controller = ZRPluginController::create<ZRImportController>();
    const auto importer = std::dynamic_pointer_cast<ZRImporter>(controller->pluginWithIdentifier(importerIdentifier));
    qsizetype publications = 0;
    for (auto _ : state) {
        publications = controller
                           ->importedPublicationsFromFileURLs(
                               {QUrl::fromLocalFile(importFilePath())}, importer, nullptr)
                           .size();
    }
    if (publications != expected)
        state.SkipWithError("the import did not answer every record");
    state.counters["records"] = double(publications);
}

// The converter reading the file, its output thrown away; skipped when the
// program is not installed.
inline void runConverter(benchmark::State& state, const QString& program)
{
    const QString tool = QStandardPaths::findExecutable(program);
    if (tool.isEmpty()) {
        state.SkipWithError("the converter is not installed");
        return;
    }
    for (auto _ : state) {
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(tool, {importFilePath()});
        if (!process.waitForFinished(-1) || process.exitCode() != 0) {
            state.SkipWithError("the converter failed");
            return;
        }
    }
}

// Writes the content to the named file in a scratch home with its library
// open, runs the benchmarks and prints ours / peer (goal: at most 1).
inline int runImportBenchmarks(int argc, char** argv, const QString& fileName, const QByteArray& content,
    const std::string& ours, const std::string& peer)
{
    QTemporaryDir home;
    if (!useScratchHome(home))
        return 1;
    QCoreApplication application(argc, argv);
    if (!openScratchLibrary())
        return 1;
    importFilePath() = QDir(home.path()).filePath(fileName);
    QFile file(importFilePath());
    if (!file.open(QIODevice::WriteOnly) || file.write(content) < 0) {
        std::fprintf(stderr, "Cannot write %s\n", qPrintable(importFilePath()));
        return 1;
    }
    file.close();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio(ours + "/iterations:1/repeats:5/real_time_median",
        peer + "/iterations:1/repeats:5/real_time_median", " (goal: at most 1)");
    benchmark::Shutdown();
    ZRLibraryStoreCoordinator::defaultCoordinator()->closeDatabase();
    return 0;
}

} // namespace bench
