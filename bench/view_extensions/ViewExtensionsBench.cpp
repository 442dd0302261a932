// Drawing a view tree into an image against Qt's own grab of it, and a step of
// the dissolve transition against a plain painter cross-fade.
#include "bench/RatioReporter.h"

#include "ZRFoundation/views/extensions/ZRViewAnimation.h"
#include "ZRFoundation/views/extensions/ZRViewExtensions.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

// A full column adds 26 widgets, itself and 25 labels, to the one root. Nineteen columns make 1 +
// 19 × 26 = 495, so the last column gets 4 labels before the limit of 500 stops makeTree.
constexpr int columns = 20;
constexpr int rows = 24; // labels 16 high in a column 400 high, up to 500 widgets in all
constexpr QSize transitionSize(600, 400);

// Filled in main once the QApplication exists, then read by the benchmarks. Widgets have to go
// while the application still lives, and a global would outlast it, so main resets the tree by
// hand.
std::unique_ptr<QWidget> tree;
QImage initialImage;
QImage finalImage;

// A root of 600 × 400 holding 20 columns of labels: 500 widgets.
std::unique_ptr<QWidget> makeTree(int* count)
{
    auto root = std::make_unique<QWidget>();
    root->resize(600, 400);
    root->setAutoFillBackground(true);
    *count = 1;
    for (int c = 0; c < columns; ++c) {
        // The Qt parent owns its children: deleting the root deletes the columns, and with them
        // their labels.
        auto* column = new QWidget(root.get());
        column->setGeometry(c * 30, 0, 30, 400);
        ++*count;
        for (int r = 0; r < rows + 1 && *count < 500; ++r) {
            auto* label = new QLabel(QStringLiteral("%1").arg(c * rows + r), column);
            label->setGeometry(0, r * 16, 30, 16);
            ++*count;
        }
    }
    return root;
}

QImage gradientImage(QColor from, QColor to)
{
    QImage image(transitionSize, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, transitionSize.width(), transitionSize.height());
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    painter.fillRect(image.rect(), gradient);
    return image;
}

void BM_ImageWithViewAndSubviews(benchmark::State& state)
{
    for (auto _ : state) {
        QImage image = zr::views::imageWithViewAndSubviews(tree.get());
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_ImageWithViewAndSubviews)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_GrabOfTheSameTree(benchmark::State& state)
{
    for (auto _ : state) {
        QImage image = tree->grab().toImage();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_GrabOfTheSameTree)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_DissolveStep(benchmark::State& state)
{
    // Made once outside the timed loop, so that a pass measures setting the time and drawing the
    // frame, not the setup.
    auto filter = ZRViewAnimation::createTransitionFilter(QRectF(QPointF(0, 0), transitionSize), initialImage,
        finalImage, 3);
    double t = 0.1;
    for (auto _ : state) {
        filter->setInputTime(t);
        QImage frame = filter->outputImage();
        benchmark::DoNotOptimize(frame.constBits());
        // The time climbs from 0.1 in steps of 0.05 and starts again once it has reached 0.9. It
        // therefore changes on every pass and stays between 0 and 1; BM_PainterCrossFade takes the
        // same steps.
        t = t >= 0.9 ? 0.1 : t + 0.05;
    }
}
BENCHMARK(BM_DissolveStep)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_PainterCrossFade(benchmark::State& state)
{
    double t = 0.1;
    for (auto _ : state) {
        // A deep copy, so painting leaves initialImage as it was for the next pass. The final
        // image at opacity t over it gives initial × (1 − t) + final × t: at t = 0.1, a red of 200
        // under a red of 30 becomes 183.
        QImage frame = initialImage.copy();
        QPainter painter(&frame);
        painter.setOpacity(t);
        painter.drawImage(0, 0, finalImage);
        painter.end();
        benchmark::DoNotOptimize(frame.constBits());
        t = t >= 0.9 ? 0.1 : t + 0.05;
    }
}
BENCHMARK(BM_PainterCrossFade)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    // Has to come before the QApplication, which picks its platform plugin when constructed. A
    // platform already chosen in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    int count = 0;
    tree = makeTree(&count);
    std::printf("view tree: %d widgets\n", count);
    initialImage = gradientImage(QColor(200, 30, 30), QColor(30, 30, 200));
    finalImage = gradientImage(QColor(30, 200, 30), QColor(240, 240, 240));
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // These names have to match the registrations: Repetitions(5) appends "/repeats:5" and the
    // aggregate appends "_median". A changed repetition count must be changed here too.
    reporter.printRatio("BM_ImageWithViewAndSubviews/repeats:5_median", "BM_GrabOfTheSameTree/repeats:5_median", " (goal: at most 1.2)");
    reporter.printRatio("BM_DissolveStep/repeats:5_median", "BM_PainterCrossFade/repeats:5_median", " (goal: at most 1.5)");
    const double step = reporter.time("BM_DissolveStep/repeats:5_median");
    if (step > 0)
        std::printf("dissolve step: %.2f ms (goal: under 8)\n", step);
    benchmark::Shutdown();
    tree.reset();
    return 0;
}
