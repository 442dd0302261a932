// Painting the star-rating cell against the item views' own text painting of
// the same numbers, and the soft button against Qt's push button.
#include "bench/RatioReporter.h"

#include "ZRFoundation/controls/buttons/ZRSoftButton.h"
#include "ZRFoundation/controls/rating/ZRLevelIndicator.h"

#include <QApplication>
#include <QPainter>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStyleFactory>
#include <QStyledItemDelegate>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>
#include <memory>

namespace {

constexpr int ratingRows = 10000;
constexpr int buttonPaints = 1000;
const QRect ratingRect(0, 0, 100, 20);
const QSize buttonSize(80, 24);

// Plain pointers filled in main rather than static objects: a widget may not be built before the
// QApplication exists nor outlive it.
std::unique_ptr<QStandardItemModel> ratings;
std::unique_ptr<ZRSoftButton> softButton;
std::unique_ptr<QPushButton> pushButton;

// Paints all rows with one delegate. The canvas and painter are made once for 10,000 cells, so
// their cost hardly shows, and each cell is drawn over the one before in the same rectangle. The
// option names no widget, so QStyledItemDelegate falls back on the application's style.
void paintRows(QAbstractItemDelegate& delegate)
{
    QImage canvas(ratingRect.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&canvas);
    QStyleOptionViewItem option;
    option.rect = ratingRect;
    option.state = QStyle::State_Enabled | QStyle::State_Active;
    for (int row = 0; row < ratingRows; ++row)
        delegate.paint(&painter, option, ratings->index(row, 0));
    painter.end();
    benchmark::DoNotOptimize(canvas.constBits());
}

void BM_RatingCells(benchmark::State& state)
{
    auto cell = std::make_unique<ZRLevelIndicatorCell>();
    // The cell has to be configured before the next line, which moves it into the delegate and
    // leaves this pointer null.
    cell->configureFromLayout();
    ZRCellDelegate delegate(std::move(cell));
    for (auto _ : state)
        paintRows(delegate);
    state.SetItemsProcessed(state.iterations() * ratingRows);
}
BENCHMARK(BM_RatingCells)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_NumbersAsText(benchmark::State& state)
{
    QStyledItemDelegate delegate;
    for (auto _ : state)
        paintRows(delegate);
    state.SetItemsProcessed(state.iterations() * ratingRows);
}
BENCHMARK(BM_NumbersAsText)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Renders the button 1000 times into an image of its own size; main resizes both buttons to
// buttonSize so that they cover the same area.
void paintButton(QWidget& button)
{
    QImage canvas(buttonSize, QImage::Format_ARGB32_Premultiplied);
    for (int paint = 0; paint < buttonPaints; ++paint) {
        // Clears the last paint, since half-transparent edge pixels would otherwise build up from
        // one paint to the next. Both buttons pay for the fill alike.
        canvas.fill(Qt::white);
        button.render(&canvas);
    }
    benchmark::DoNotOptimize(canvas.constBits());
}

void BM_SoftButtonPaints(benchmark::State& state)
{
    for (auto _ : state)
        paintButton(*softButton);
    state.SetItemsProcessed(state.iterations() * buttonPaints);
}
BENCHMARK(BM_SoftButtonPaints)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_FusionPushButtonPaints(benchmark::State& state)
{
    for (auto _ : state)
        paintButton(*pushButton);
    state.SetItemsProcessed(state.iterations() * buttonPaints);
}
BENCHMARK(BM_FusionPushButtonPaints)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    // Must come before the QApplication, which picks its platform plugin while it is constructed.
    // A value set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ratings = std::make_unique<QStandardItemModel>(ratingRows, 1);
    // The ratings run from 0 to 5 and start over, so row 7 holds 1. QStandardItemModel keeps the
    // edit and display roles as one value, so the text delegate finds the number too.
    for (int row = 0; row < ratingRows; ++row)
        ratings->setData(ratings->index(row, 0), row % 6, Qt::EditRole);
    softButton = std::make_unique<ZRSoftButton>();
    softButton->setTitle(QStringLiteral("Show All"));
    softButton->resize(buttonSize);
    pushButton = std::make_unique<QPushButton>(QStringLiteral("Show All"));
    // Fixes the style, so that the comparison does not change with the desktop's default.
    pushButton->setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    pushButton->resize(buttonSize);
    std::printf("%d rating rows, %d button paints a run\n", ratingRows, buttonPaints);
    // The repetitions of the arms run interleaved, so the machine's drifting
    // speed meets both alike (unless the caller chose otherwise).
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> arguments(argv, argv + argc);
    // Looks for the flag's name and not its value, so a caller who passes it with "false" is not
    // overruled.
    if (std::none_of(arguments.begin(), arguments.end(),
            [](const char* argument) { return std::strstr(argument, "random_interleaving") != nullptr; }))
        arguments.push_back(interleave);
    // The count is taken before the closing null is added, as argc leaves out argv's last null
    // pointer. Started without arguments, the program passes a count of 2 and an array of 3.
    int count = int(arguments.size());
    arguments.push_back(nullptr);
    benchmark::Initialize(&count, arguments.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_RatingCells/repeats:5_median", "BM_NumbersAsText/repeats:5_median", " (goal: at most 2)");
    reporter.printRatio(
        "BM_SoftButtonPaints/repeats:5_median", "BM_FusionPushButtonPaints/repeats:5_median", " (goal: at most 1.5)");
    benchmark::Shutdown();
    // The widgets must go while the application still exists; left to the end of the program, they
    // would be destroyed after it.
    softButton.reset();
    pushButton.reset();
    ratings.reset();
    return 0;
}
