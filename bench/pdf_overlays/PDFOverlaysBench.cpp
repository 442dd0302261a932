// Drawing and hit-testing library annotations over a PDF page, against the
// page alone and against plain rectangle tests of the same geometry.
#include "bench/BenchMain.h"

#include "ZRFoundation/model/annotations/ZRHighlight.h"
#include "ZRFoundation/model/annotations/ZRInkAnnotation.h"
#include "ZRFoundation/model/annotations/ZRNote.h"
#include "ZRFoundation/views/pdf/ZRPDFHighlight.h"
#include "ZRFoundation/views/pdf/ZRPDFInk.h"
#include "ZRFoundation/views/pdf/ZRPDFNote.h"
#include "platform/pdf/ZRPDFPageImage.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int highlightCount = 500;
constexpr int noteCount = 50;
constexpr int inkCount = 200;
constexpr int hitTests = 10000;
const QSizeF pageSize(612, 792);
const QSizeF canvasSize(918, 1188); // 1.5 pixels a point

QString pagePath;
// Overlays are given this page's address, so it has to outlive them; being defined first, it is
// also destroyed after them.
ZRPDFOverlayPage page;
std::vector<std::unique_ptr<zr::views::ZRPDFAnnotation>> overlays;
std::vector<QRectF> plainRectangles;
std::vector<QPointF> probes;

// A Letter page of 40 lines of text.
bool writePage(const QString& path)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::Letter));
    writer.setPageMargins(QMarginsF());
    // At 72 dots an inch one painter unit is one point, so the 40 baselines run from 60 to 723 on
    // a page 792 high.
    writer.setResolution(72);
    // Declared after the writer and so destroyed before it, which lets the PDF be finished by the
    // time the function returns.
    QPainter painter(&writer);
    if (!painter.isActive())
        return false;
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    for (int line = 0; line < 40; ++line)
        painter.drawText(QPointF(54, 60 + line * 17),
            QStringLiteral("Line %1 of the page holds words that readers mark and annotate").arg(line));
    return true;
}

void makeOverlays()
{
    // The seed is fixed, so repeated runs of one build test the same layout.
    QRandomGenerator random(7);
    const auto any = [&](double low, double high) { return low + random.generateDouble() * (high - low); };
    for (int i = 0; i < highlightCount; ++i) {
        auto highlight = std::make_shared<ZRHighlight>();
        highlight->setColor(1 + i % 9);
        highlight->setType(2 + i % 4);
        const double y = any(40, 740);
        highlight->setRectValues(QList<QRectF>{QRectF(any(40, 400), y, any(20, 150), 12)});
        overlays.push_back(ZRPDFHighlight::forHighlight(highlight));
    }
    for (int i = 0; i < noteCount; ++i) {
        auto note = std::make_shared<ZRNote>();
        note->setRect(QRectF(any(20, 580), any(20, 760), 20, 20));
        note->setColor(1 + i % 9);
        overlays.push_back(ZRPDFNote::forNote(note));
    }
    for (int i = 0; i < inkCount; ++i) {
        auto ink = std::make_shared<ZRInkAnnotation>();
        ZRInkAnnotation::Line line;
        QPointF at(any(40, 560), any(40, 740));
        // A random walk of 20 points: steps of -3 to 6 across and -4 to 4 up or down, which drift
        // 1.5 to the right on average.
        for (int point = 0; point < 20; ++point) {
            line.append(at);
            at += QPointF(any(-3, 6), any(-4, 4));
        }
        ink->setLines(QList<ZRInkAnnotation::Line>{line});
        ink->setColor(1 + i % 9);
        overlays.push_back(std::make_unique<ZRPDFInk>(ink));
    }
    // Each rectangle is added at its overlay's own index, so both hit tests walk the same order. A
    // box 12 high becomes 14 high, with its width unchanged.
    for (auto& overlay : overlays) {
        overlay->setPage(&page);
        // The same geometry as plain rectangles: each overlay's box, grown as
        // the highlight's hit test grows its rectangle.
        plainRectangles.push_back(overlay->boundingBox().adjusted(0, -1, 0, 1));
    }
    // Probes fall anywhere on the page, not just on overlays; one that hits nothing walks all 750
    // entries.
    for (int i = 0; i < hitTests; ++i)
        probes.emplace_back(any(0, pageSize.width()), any(0, pageSize.height()));
}

// Renders from the file on every call; a null image is what main() takes as failure.
QImage renderedPage()
{
    return zr::pdf::renderPageToFit(pagePath, 0, canvasSize);
}

void BM_BarePage(benchmark::State& state)
{
    for (auto _ : state) {
        QImage image = renderedPage();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_BarePage)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_PageWithOverlays(benchmark::State& state)
{
    for (auto _ : state) {
        QImage image = renderedPage();
        QPainter painter(&image);
        const double scale = image.width() / pageSize.width();
        // Page coordinates grow upwards and image rows downwards, so y is negated and moved by the
        // image height. At scale 1.5 and a height of 1188, y = 0 lands on 1188 and y = 792 on 0.
        const QTransform displayToImage(scale, 0, 0, -scale, 0, image.height());
        for (const auto& overlay : overlays) {
            // Set again for every overlay, so that a transform changed while drawing one cannot
            // shift the next.
            painter.setTransform(displayToImage);
            overlay->drawWithBox(painter);
        }
        // Drawing has to be finished before the pixels are read.
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_PageWithOverlays)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_OverlayHitTests(benchmark::State& state)
{
    for (auto _ : state) {
        int hits = 0;
        for (const QPointF& probe : probes) {
            // Overlays are drawn in list order, so the last one lies on top; walking backwards and
            // stopping at the first hit finds the topmost.
            for (auto it = overlays.rbegin(); it != overlays.rend(); ++it) {
                if ((*it)->containsPoint(probe)) {
                    ++hits;
                    break;
                }
            }
        }
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(BM_OverlayHitTests)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_PlainRectangleHitTests(benchmark::State& state)
{
    for (auto _ : state) {
        int hits = 0;
        for (const QPointF& probe : probes) {
            // The same walk with the same stop, so the ratio sets containsPoint() against a bare
            // rectangle test.
            for (auto it = plainRectangles.rbegin(); it != plainRectangles.rend(); ++it) {
                if (it->contains(probe)) {
                    ++hits;
                    break;
                }
            }
        }
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(BM_PlainRectangleHitTests)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Has to exist before the set-up callback draws text with a QFont and renders the page.
    QApplication application(argc, argv);
    QTemporaryDir folder;
    const int status = bench::runInterleavedBenchmarks(
        argc, argv,
        [&] {
            pagePath = QDir(folder.path()).filePath(QStringLiteral("page.pdf"));
            // The checks run in this order: the folder, then the file, then a trial rendering that
            // needs both.
            if (!folder.isValid() || !writePage(pagePath) || renderedPage().isNull()) {
                std::fprintf(stderr, "the page could not be written or rendered\n");
                return false;
            }
            // The box is set before makeOverlays(), which hands the page to every overlay and then
            // asks for their bounding boxes.
            page.displayBox = QRectF(QPointF(0, 0), pageSize);
            makeOverlays();
            std::printf("%d highlights, %d notes, %d ink lines; %d hit tests a run\n", highlightCount, noteCount,
                inkCount, hitTests);
            return true;
        },
        [](const RatioReporter& reporter) {
            reporter.printRatio(
                "BM_PageWithOverlays/repeats:5_median", "BM_BarePage/repeats:5_median", " (goal: at most 1.3)");
            reporter.printRatio(
                "BM_OverlayHitTests/repeats:5_median", "BM_PlainRectangleHitTests/repeats:5_median", " (goal: at most 2)");
        });
    // The overlays are globals and would otherwise be destroyed after main(), when the application
    // object is already gone.
    overlays.clear();
    return status;
}
