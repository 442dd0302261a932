// qpdf's shared pointers are std::shared_ptr.
#define POINTERHOLDER_TRANSITION 4
#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/import/core/ZRImportController.h"
#include "ZRFoundation/import/core/ZRImporter.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "bench/RatioReporter.h"
#include "bench/ScratchLibrary.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

constexpr int fileCount = 300;

QList<QUrl>& files()
{
    static QList<QUrl> urls;
    return urls;
}

// A two-page PDF with a title, a DOI and a paragraph of text on each page.
bool writePDF(const QString& path, int number)
{
    try {
        QPDF pdf;
        pdf.emptyPDF();
        QPDFObjectHandle font = pdf.makeIndirectObject(QPDFObjectHandle::parse(
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"));
        QPDFPageDocumentHelper pages(pdf);
        for (int page = 0; page < 2; ++page) {
            std::string content = "BT /F1 18 Tf 72 720 Td (A study of grid cells, part " + std::to_string(number)
                + ") Tj ET\nBT /F1 10 Tf 72 690 Td (doi:10.1000/bench." + std::to_string(number) + ") Tj ET\n";
            for (int line = 0; line < 40; ++line)
                content += "BT /F1 10 Tf 72 " + std::to_string(660 - line * 14)
                    + " Td (Place and grid cells code the position of the animal in its space.) Tj ET\n";
            QPDFObjectHandle object = pdf.makeIndirectObject(
                QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] /Resources << /Font << >> >> >>"));
            object.getKey("/Resources").getKey("/Font").replaceKey("/F1", font);
            object.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content));
            pages.addPage(QPDFPageObjectHelper(object), false);
        }
        const QByteArray fileName = QFile::encodeName(path);
        QPDFWriter writer(pdf, fileName.constData());
        writer.write();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void BM_SynchronousPDFImport(benchmark::State& state)
{
    const std::shared_ptr<ZRImportController> controller = ZRPluginController::create<ZRImportController>();
    const auto importer
        = std::dynamic_pointer_cast<ZRImporter>(controller->pluginWithIdentifier(ZRExternalIDSourcePDF));
    qsizetype publications = 0;
    for (auto _ : state)
        publications = controller->importedPublicationsFromFileURLs(files(), importer, nullptr).size();
    if (publications != fileCount)
        state.SkipWithError("the import did not answer every file");
}
BENCHMARK(BM_SynchronousPDFImport)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

bool run(const QString& tool, const QStringList& arguments)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(tool, arguments);
    return process.waitForFinished(-1) && process.exitCode() == 0;
}

// pdfinfo and the text of pages 1 and 2 of every file.
void BM_PdfinfoAndPdftotext(benchmark::State& state)
{
    const QString pdfinfo = QStandardPaths::findExecutable(QStringLiteral("pdfinfo"));
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdfinfo.isEmpty() || pdftotext.isEmpty()) {
        state.SkipWithError("poppler-utils is not installed");
        return;
    }
    for (auto _ : state) {
        for (const QUrl& url : files()) {
            const QString path = url.toLocalFile();
            if (!run(pdfinfo, {path})
                || !run(pdftotext,
                    {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("2"), path,
                        QStringLiteral("-")})) {
                state.SkipWithError("a tool failed");
                return;
            }
        }
    }
}
BENCHMARK(BM_PdfinfoAndPdftotext)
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
    for (int number = 0; number < fileCount; ++number) {
        const QString path = QDir(home.path()).filePath(QStringLiteral("paper-%1.pdf").arg(number));
        if (!writePDF(path, number)) {
            std::fprintf(stderr, "Cannot write %s\n", qPrintable(path));
            return 1;
        }
        files().append(QUrl::fromLocalFile(path));
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_SynchronousPDFImport/iterations:1/repeats:5/real_time_median",
        "BM_PdfinfoAndPdftotext/iterations:1/repeats:5/real_time_median", " (goal: at most 1)");
    benchmark::Shutdown();
    ZRLibraryStoreCoordinator::defaultCoordinator()->closeDatabase();
    return 0;
}
