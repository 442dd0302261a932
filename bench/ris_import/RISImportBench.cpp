#include "ZRFoundation/import/core/ZRImportController.h"
#include "ZRFoundation/import/tagged/ZRImporterRIS.h"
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

namespace {

constexpr int recordCount = 10'000;

QString risPath;

// 10,000 journal articles with the fields exporters write.
QByteArray risFile()
{
    const QStringList families{QStringLiteral("Berg"), QStringLiteral("Müller"), QStringLiteral("Nakamura"),
        QStringLiteral("O'Neill"), QStringLiteral("García")};
    const QStringList given{QStringLiteral("Jan"), QStringLiteral("Jürgen"), QStringLiteral("Keiko"),
        QStringLiteral("Siobhán"), QStringLiteral("María")};
    QString text;
    text.reserve(recordCount * 700);
    for (int index = 0; index < recordCount; ++index) {
        text += QStringLiteral("TY  - JOUR\n");
        for (int author = 0; author < 3; ++author)
            text += QStringLiteral("AU  - %1, %2\n")
                        .arg(families[(index + author) % 5], given[(index + 2 * author) % 5]);
        text += QStringLiteral("TI  - Place cells and grid signals in record %1 of a changing room\n"
                               "PY  - %2\nDA  - %2/%3/01\nJO  - Journal of Space\nVL  - %4\nIS  - %5\n"
                               "SP  - %6\nEP  - %7\nSN  - 0028-0836\nKW  - hippocampus\nKW  - navigation\n"
                               "AB  - Hippocampal place cells fire in restricted regions of an environment; we\n"
                               "recorded them over several days in record %1.\n"
                               "UR  - https://example.org/%1\nDO  - 10.1000/bench.%1\nER  - \n")
                    .arg(index)
                    .arg(1950 + index % 70)
                    .arg(1 + index % 12, 2, 10, QLatin1Char('0'))
                    .arg(1 + index % 300)
                    .arg(1 + index % 12)
                    .arg(index % 900)
                    .arg(index % 900 + 12);
    }
    return text.toUtf8();
}

void BM_SynchronousRISImport(benchmark::State& state)
{
    const std::shared_ptr<ZRImportController> controller = ZRPluginController::create<ZRImportController>();
    const auto importer
        = std::dynamic_pointer_cast<ZRImporter>(controller->pluginWithIdentifier(ZRImporterRIS::importerIdentifier));
    qsizetype publications = 0;
    for (auto _ : state) {
        publications
            = controller->importedPublicationsFromFileURLs({QUrl::fromLocalFile(risPath)}, importer, nullptr).size();
    }
    if (publications != recordCount)
        state.SkipWithError("the import did not answer every record");
    state.counters["records"] = double(publications);
}
BENCHMARK(BM_SynchronousRISImport)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

// bibutils reading the same file into MODS, its output thrown away.
void BM_Ris2xml(benchmark::State& state)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("ris2xml"));
    if (tool.isEmpty()) {
        state.SkipWithError("bibutils' ris2xml is not installed");
        return;
    }
    for (auto _ : state) {
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(tool, {risPath});
        if (!process.waitForFinished(-1) || process.exitCode() != 0) {
            state.SkipWithError("ris2xml failed");
            return;
        }
    }
}
BENCHMARK(BM_Ris2xml)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    if (!bench::useScratchHome(home))
        return 1;
    QCoreApplication application(argc, argv);
    if (!bench::openScratchLibrary())
        return 1;
    risPath = QDir(home.path()).filePath(QStringLiteral("bench.ris"));
    QFile file(risPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(risFile()) < 0) {
        std::fprintf(stderr, "Cannot write %s\n", qPrintable(risPath));
        return 1;
    }
    file.close();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_SynchronousRISImport/iterations:1/repeats:5/real_time_median",
        "BM_Ris2xml/iterations:1/repeats:5/real_time_median", " (goal: at most 1)");
    benchmark::Shutdown();
    ZRLibraryStoreCoordinator::defaultCoordinator()->closeDatabase();
    return 0;
}
