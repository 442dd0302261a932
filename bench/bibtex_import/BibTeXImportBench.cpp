#include "ZRFoundation/import/bibtexentries/ZRImporterBibTeX.h"
#include "ZRFoundation/import/core/ZRImportController.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "bench/RatioReporter.h"
#include "bench/ScratchLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr int entryCount = 10'000;
const QString xamplPath = QStringLiteral("/usr/share/texlive/texmf-dist/bibtex/bib/base/xampl.bib");

QString bibPath;

// The string definitions of xampl.bib once, then its regular entries in turn,
// each under a key of its own, until there are 10,000. Empty when xampl.bib
// is missing or holds no entry.
QByteArray bibFile()
{
    QFile source(xamplPath);
    if (!source.open(QIODevice::ReadOnly))
        return QByteArray();
    const QString xampl = QString::fromUtf8(source.readAll());
    QString strings;
    QStringList entries;
    for (const QString& piece : xampl.split(QRegularExpression(QStringLiteral("\\n(?=@)")))) {
        const QString lower = piece.trimmed().toLower();
        if (lower.startsWith(QStringLiteral("@string")) || lower.startsWith(QStringLiteral("@preamble")))
            strings += piece + u'\n';
        else if (lower.startsWith(u'@') && !lower.startsWith(QStringLiteral("@comment")))
            entries.append(piece.trimmed());
    }
    if (entries.isEmpty())
        return QByteArray();
    static const QRegularExpression key(QStringLiteral("^(@\\w+\\s*\\{\\s*)([^,\\s]+),"));
    QString text = strings;
    for (int index = 0; index < entryCount; ++index) {
        QString entry = entries.at(index % entries.size());
        text += entry.replace(key, QStringLiteral("\\1\\2-%1,").arg(index)) + QStringLiteral("\n\n");
    }
    return text.toUtf8();
}

void BM_SynchronousBibTeXImport(benchmark::State& state)
{
    const std::shared_ptr<ZRImportController> controller = ZRPluginController::create<ZRImportController>();
    const auto importer = std::dynamic_pointer_cast<ZRImporter>(
        controller->pluginWithIdentifier(ZRImporterBibTeX::importerIdentifier));
    qsizetype publications = 0;
    for (auto _ : state) {
        publications
            = controller->importedPublicationsFromFileURLs({QUrl::fromLocalFile(bibPath)}, importer, nullptr).size();
    }
    if (publications != entryCount)
        state.SkipWithError("the import did not answer every entry");
    state.counters["entries"] = double(publications);
}
BENCHMARK(BM_SynchronousBibTeXImport)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

// bibutils reading the same file into MODS, its output thrown away.
void BM_Bib2xml(benchmark::State& state)
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("bib2xml"));
    if (tool.isEmpty()) {
        state.SkipWithError("bibutils' bib2xml is not installed");
        return;
    }
    for (auto _ : state) {
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(tool, {bibPath});
        if (!process.waitForFinished(-1) || process.exitCode() != 0) {
            state.SkipWithError("bib2xml failed");
            return;
        }
    }
}
BENCHMARK(BM_Bib2xml)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    const QByteArray content = bibFile();
    if (content.isEmpty()) {
        std::fprintf(stderr, "%s is missing (Debian texlive-base)\n", qPrintable(xamplPath));
        return 1;
    }
    QTemporaryDir home;
    if (!bench::useScratchHome(home))
        return 1;
    QCoreApplication application(argc, argv);
    if (!bench::openScratchLibrary())
        return 1;
    bibPath = QDir(home.path()).filePath(QStringLiteral("bench.bib"));
    QFile file(bibPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) < 0) {
        std::fprintf(stderr, "Cannot write %s\n", qPrintable(bibPath));
        return 1;
    }
    file.close();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_SynchronousBibTeXImport/iterations:1/repeats:5/real_time_median",
        "BM_Bib2xml/iterations:1/repeats:5/real_time_median", " (goal: at most 1)");
    benchmark::Shutdown();
    ZRLibraryStoreCoordinator::defaultCoordinator()->closeDatabase();
    return 0;
}
