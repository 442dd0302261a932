// The work of taking over highlights: mergeRectangles on 1,000 rectangles
// (50 lines of 20 touching words) and the text under three line rectangles of
// each page of a 300-page PDF, reading each page's text with character places
// through our page layer; next to it poppler's own plain text extraction of
// the same 300 pages. Prints (merge + text under rectangles) / extraction.

#include "ZRFoundation/model/annotations/ZRHighlight.h"
#include "ZRFoundation/model/annotations/ZRPDFAnnotationBridge.h"
#include "bench/RatioReporter.h"
#include "platform/pdf/ZRPDFDocument.h"
#include "tests/support/TextPDF.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <poppler-qt6.h>

#include <cstdio>

namespace {

// Two benchmarks over one generated PDF are set against each other, and both open the document
// inside the timed loop, so opening it counts in each. main writes the PDF before any benchmark
// runs, and they find it through the path in the shared temporary folder. The other three time the
// word list, the opening and the merging on their own; they are reported but take no part in the
// ratio.
constexpr int pageCount = 300;
constexpr int linesPerPage = 40;

// The static is made on the first call and lives until the program exits, so every call names the
// same folder, which is then removed together with the PDF.
QTemporaryDir& folder()
{
    static QTemporaryDir directory;
    return directory;
}

QString pdfPath()
{
    return folder().filePath(QStringLiteral("pages.pdf"));
}

void writePDF()
{
    QList<QList<zr::test::TextLine>> pages;
    for (int page = 0; page < pageCount; ++page) {
        QList<zr::test::TextLine> lines;
        for (int line = 0; line < linesPerPage; ++line) {
            lines.append({QStringLiteral("Line %1 of page %2 holds some words of ordinary running text here")
                              .arg(line)
                              .arg(page),
                72, double(740 - line * 16), 11});
        }
        pages.append(lines);
    }
    zr::test::writeTextPDF(pdfPath(), pages);
}

QList<QRectF> wordRectangles()
{
    QList<QRectF> rectangles;
    for (int line = 0; line < 50; ++line) {
        double x = 72;
        for (int word = 0; word < 20; ++word) {
            const double width = 10 + (word * 7 + line * 3) % 25;
            rectangles.append(QRectF(x, 740 - line * 14, width, 11));
            x += width;
        }
    }
    return rectangles;
}

void BM_MergeAndTextUnderRectangles(benchmark::State& state)
{
    const QList<QRectF> words = wordRectangles();
    const QList<QRectF> lines{QRectF(72, 737, 400, 13), QRectF(72, 577, 400, 13), QRectF(72, 417, 400, 13)};
    for (auto _ : state) {
        benchmark::DoNotOptimize(ZRHighlight::mergeRectangles(words));
        const auto document = zr::pdf::Document::open(pdfPath());
        qsizetype characters = 0;
        for (int i = 0; i < document->pageCount(); ++i)
            characters += zr::annotations::stringForRectangles(*document->page(i), lines).size();
        // Rectangles that miss the text would make this side look fast for no work, so an empty
        // result is an error.
        if (characters == 0)
            state.SkipWithError("no text under the rectangles");
        benchmark::DoNotOptimize(characters);
    }
}
// The fixed iteration count becomes part of the reported name, which main must repeat exactly.
BENCHMARK(BM_MergeAndTextUnderRectangles)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PopplerTextExtraction(benchmark::State& state)
{
    for (auto _ : state) {
        const std::unique_ptr<Poppler::Document> document = Poppler::Document::load(pdfPath());
        qsizetype characters = 0;
        // A null rectangle asks poppler for the text of the whole page.
        for (int i = 0; i < document->numPages(); ++i)
            characters += document->page(i)->text(QRectF()).size();
        benchmark::DoNotOptimize(characters);
    }
}
BENCHMARK(BM_PopplerTextExtraction)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PopplerTextList(benchmark::State& state)
{
    for (auto _ : state) {
        const std::unique_ptr<Poppler::Document> document = Poppler::Document::load(pdfPath());
        size_t words = 0;
        for (int i = 0; i < document->numPages(); ++i)
            words += document->page(i)->textList().size();
        benchmark::DoNotOptimize(words);
    }
}
BENCHMARK(BM_PopplerTextList)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_OpenOnly(benchmark::State& state)
{
    for (auto _ : state) {
        const auto document = zr::pdf::Document::open(pdfPath());
        benchmark::DoNotOptimize(document->pageCount());
    }
}
BENCHMARK(BM_OpenOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MergeRectangles1000(benchmark::State& state)
{
    const QList<QRectF> words = wordRectangles();
    for (auto _ : state)
        benchmark::DoNotOptimize(ZRHighlight::mergeRectangles(words));
}
BENCHMARK(BM_MergeRectangles1000)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    writePDF();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_MergeAndTextUnderRectangles/iterations:3", "BM_PopplerTextExtraction/iterations:3",
        " (goal: at most 1.5)");
    return 0;
}
