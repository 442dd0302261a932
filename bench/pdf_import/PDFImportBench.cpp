// A synchronous PDF import of 300 two-page text PDFs against poppler reading
// the same files' information and the text of pages 1 and 2 in this process
// (pdfinfo and pdftotext read one file per call), and against the two tools
// run on every file, the old baseline.

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "bench/ImportBench.h"
#include "tests/support/TextPDF.h"

#include <poppler-qt6.h>

#include <memory>

namespace {

constexpr int fileCount = 300;

// A two-page PDF with a title, a DOI and a paragraph of text on each page.
bool writePDF(const QString& path, int number)
{
    QList<QList<zr::test::TextLine>> pages;
    for (int page = 0; page < 2; ++page) {
        QList<zr::test::TextLine> lines{
            {QStringLiteral("A study of grid cells, part %1").arg(number), 72, 720, 18},
            {QStringLiteral("doi:10.1000/bench.%1").arg(number), 72, 690, 10}};
        for (int line = 0; line < 40; ++line)
            lines.append({QStringLiteral("Place and grid cells code the position of the animal in its space."), 72,
                double(660 - line * 14), 10});
        pages.append(lines);
    }
    return zr::test::writeTextPDF(path, pages);
}

} // namespace

int main(int argc, char** argv)
{
    const auto makeFiles = [](const QDir& home) {
        QStringList paths;
        for (int number = 0; number < fileCount; ++number) {
            const QString path = home.filePath(QStringLiteral("paper-%1.pdf").arg(number));
            if (!writePDF(path, number))
                return QStringList();
            paths.append(path);
        }
        return paths;
    };
    // pdfinfo and the text of pages 1 and 2 of every file.
    const auto pdfinfoAndPdftotext = [](const QStringList& tools, const QString& path) {
        return bench::runTool(tools.at(0), {path})
            && bench::runTool(tools.at(1),
                {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("2"), path,
                    QStringLiteral("-")});
    };
    // What the two tools read of every file, through poppler in this process:
    // the document's information and the text of pages 1 and 2.
    const auto popplerInProcess = [](const QStringList& paths) {
        for (const QString& path : paths) {
            const std::unique_ptr<Poppler::Document> document = Poppler::Document::load(path);
            if (!document || document->isLocked())
                return false;
            QString read;
            for (const QString& key : document->infoKeys())
                read += document->info(key);
            read += QString::number(document->numPages());
            for (int index = 0; index < 2 && index < document->numPages(); ++index) {
                const std::unique_ptr<Poppler::Page> page = document->page(index);
                if (!page)
                    return false;
                read += page->text(QRectF());
            }
            if (read.isEmpty())
                return false;
        }
        return true;
    };
    return bench::runImportBenchmarks(argc, argv, makeFiles,
        {ZRExternalIDSourcePDF, fileCount, "PdfinfoAndPdftotext",
            {QStringLiteral("pdfinfo"), QStringLiteral("pdftotext")}, pdfinfoAndPdftotext, "PopplerInProcess",
            popplerInProcess});
}
