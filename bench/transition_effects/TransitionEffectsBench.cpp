// A frame of a window flip against drawing its two snapshots plainly.
#include "bench/RatioReporter.h"

#include "ZRFoundation/controls/effects/QFEffect.h"

#include <QApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>

namespace {

constexpr QSize frameSize(1024, 768);

// main fills these three before the benchmarks run, with both benchmarks drawing the same two
// snapshots.
std::unique_ptr<QFAnimationView> view;
QImage fromSnapshot;
QImage toSnapshot;

QImage gradientImage(QColor from, QColor to)
{
    QImage image(frameSize, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, frameSize.width(), frameSize.height());
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    painter.fillRect(image.rect(), gradient);
    return image;
}

// Each frame of either benchmark starts from a new transparent image, so both pay the same for
// allocating and clearing it.
QImage blankFrame()
{
    QImage frame(frameSize, QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::transparent);
    return frame;
}

// A frame as the animation view paints it, in the first half of the turn:
// the source turning away in perspective, the destination facing away.
void BM_FlipFrame(benchmark::State& state)
{
    // The order comes from main: layer 0 is the source, layer 1 the destination. The reference
    // avoids a copy, so the new angles reach the layers that paintLayers draws.
    QList<QFEffectLayer>& layers = view->rootLayer().sublayers;
    double angle = 0.2;
    for (auto _ : state) {
        layers[0].rotation = angle;
        layers[1].rotation = QFEffect::halfTurn + angle;
        QImage frame = blankFrame();
        QPainter painter(&frame);
        view->paintLayers(painter);
        // Painting must end before the pixels are read; handing them to DoNotOptimize keeps the
        // drawing from being discarded as unused.
        painter.end();
        benchmark::DoNotOptimize(frame.constBits());
        // The angle goes 0.2, 0.3 and so on; the first value at or above 1.2 is still drawn, then
        // it starts again. The timing thus averages over many poses instead of one.
        angle = angle >= 1.2 ? 0.2 : angle + 0.1;
    }
}
BENCHMARK(BM_FlipFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_PlainDrawOfBothSnapshots(benchmark::State& state)
{
    double opacity = 0.2;
    for (auto _ : state) {
        QImage frame = blankFrame();
        QPainter painter(&frame);
        painter.drawImage(QRectF(QPointF(0, 0), QSizeF(frameSize)), fromSnapshot);
        // Only the second snapshot is blended. The painter is new in every pass, so the first is
        // drawn at full opacity.
        painter.setOpacity(opacity);
        painter.drawImage(QRectF(QPointF(0, 0), QSizeF(frameSize)), toSnapshot);
        painter.end();
        benchmark::DoNotOptimize(frame.constBits());
        opacity = opacity >= 0.9 ? 0.2 : opacity + 0.1;
    }
}
BENCHMARK(BM_PlainDrawOfBothSnapshots)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform when the application object is built, so this comes first. A platform
    // already chosen in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    fromSnapshot = gradientImage(QColor(200, 30, 30), QColor(30, 30, 200));
    toSnapshot = gradientImage(QColor(30, 200, 30), QColor(240, 240, 240));
    view = std::make_unique<QFAnimationView>();
    view->resize(frameSize);
    view->rootLayer().perspectiveDistance = QFEffect::perspectiveDistance;
    // The source must be appended first, as BM_FlipFrame turns the layers by index.
    for (const QImage& snapshot : {fromSnapshot, toSnapshot}) {
        QFEffectLayer layer;
        layer.contents = snapshot;
        layer.frame = QRectF(QPointF(0, 0), QSizeF(frameSize));
        // A one-sided layer is not drawn from behind, which is the state the destination is in
        // throughout BM_FlipFrame.
        layer.doubleSided = false;
        view->rootLayer().sublayers.append(layer);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The iteration count is left to the library here, so unlike a benchmark with fixed iterations
    // the names carry only the repeats.
    reporter.printRatio(
        "BM_FlipFrame/repeats:5_median", "BM_PlainDrawOfBothSnapshots/repeats:5_median", " (goal: at most 2)");
    const double frame = reporter.time("BM_FlipFrame/repeats:5_median");
    if (frame > 0)
        std::printf("flip frame: %.2f ms (goal: under 16)\n", frame);
    benchmark::Shutdown();
    // The view is a global and would otherwise be destroyed after main returns, when the
    // application object it needs is already gone.
    view.reset();
    return 0;
}
