// The multi-row view's measuring against wrapping the same size hints by
// hand, and a toggle bar's reload of unchanged items against the reload that
// makes their buttons.
#include "bench/BenchMain.h"

#include "ZRFoundation/controls/bars/ZRToggleView.h"
#include "ZRFoundation/controls/buttons/ZRSoftButton.h"
#include "ZRFoundation/views/layout/ZRMultirowView.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int itemCount = 1000;
constexpr int viewWidth = 600;

QString itemTitle(int index)
{
    static const char* const words[] = {"physics", "marine biology", "review", "graphene", "deep learning", "ACM",
        "protein folding", "cancer"};
    // Index 9 gives "marine biology 9": the words repeat every eight items, while the number keeps
    // each title distinct.
    return QString::fromLatin1(words[index % 8]) + QStringLiteral(" %1").arg(index);
}

// Empty until prepare moves a finished view into it. The benchmarks dereference it unchecked, so
// prepare must have succeeded before they run.
std::unique_ptr<ZRMultirowView>& multirow()
{
    static std::unique_ptr<ZRMultirowView> view;
    return view;
}

void BM_MultirowFittingHeight(benchmark::State& state)
{
    ZRMultirowView& view = *multirow();
    for (auto _ : state)
        benchmark::DoNotOptimize(view.fittingHeight());
}
BENCHMARK(BM_MultirowFittingHeight)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);

// The same rows by hand: each item's size hint, wrapped at the width with the
// view's spacings.
void BM_WrappedSizeHintsByHand(benchmark::State& state)
{
    ZRMultirowView& view = *multirow();
    // The list and both spacings are read before the loop, so only the size hints and the wrapping
    // are timed.
    const QList<QWidget*> items = view.orderedSubviews();
    const double spacing = view.horizontalSpacing();
    const double rowSpacing = view.verticalSpacing();
    for (auto _ : state) {
        double x = 0;
        double y = 0;
        double rowHeight = 0;
        for (QWidget* item : items) {
            const QSize size = item->sizeHint();
            // x > 0 keeps an item wider than the view from leaving an empty row above it. With a
            // spacing of 10, widths 300 and 290 share a row, as 310 + 290 is not above 600; x is
            // then 610, so the next item wraps.
            if (x > 0 && x + size.width() > viewWidth) {
                y += rowHeight + rowSpacing;
                x = 0;
                rowHeight = 0;
            }
            x += size.width() + spacing;
            rowHeight = std::max(rowHeight, double(size.height()));
        }
        // The loop adds a row's height only when the next row begins, so the last row is added
        // here.
        benchmark::DoNotOptimize(y + rowHeight);
    }
}
BENCHMARK(BM_WrappedSizeHintsByHand)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);

// Owns the item objects and hands the toggle bar bare pointers to them, so it has to outlive every
// bar that uses it; the static in keywords() sees to that. Each reload is given the same objects
// in the same order, which is what makes a second reload an unchanged one.
class KeywordItems : public ZRToggleViewDelegate {
public:
    KeywordItems()
    {
        for (int i = 0; i < itemCount; ++i) {
            items.push_back(std::make_unique<QObject>());
            items.back()->setProperty("name", itemTitle(i));
        }
    }
    std::optional<qint64> numberOfItemsInToggleView(ZRToggleView*) override { return qint64(items.size()); }
    std::optional<QObject*> toggleViewItemAtIndex(ZRToggleView*, qint64 index) override
    {
        // The index is not checked; it must lie between 0 and the count reported above, less one.
        return items[size_t(index)].get();
    }
    std::vector<std::unique_ptr<QObject>> items;
};

KeywordItems& keywords()
{
    static KeywordItems delegate;
    return delegate;
}

void BM_ToggleFirstReload(benchmark::State& state)
{
    for (auto _ : state) {
        // Every iteration gets a new bar, so its reload has no buttons from an earlier one to
        // reuse. Building and destroying the bar happen while the clock is stopped.
        state.PauseTiming();
        auto bar = std::make_unique<ZRToggleView>();
        bar->resize(230, 400);
        bar->setDelegate(&keywords());
        state.ResumeTiming();
        bar->reloadData();
        benchmark::DoNotOptimize(bar->toggleButtons().size());
        state.PauseTiming();
        bar.reset();
        state.ResumeTiming();
    }
}
// The fixed iteration count becomes part of the reported name, which main spells out.
BENCHMARK(BM_ToggleFirstReload)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(7)->ReportAggregatesOnly(true);

void BM_ToggleUnchangedReload(benchmark::State& state)
{
    ZRToggleView bar;
    bar.resize(230, 400);
    bar.setDelegate(&keywords());
    // This untimed reload makes the buttons, so those in the loop meet items the bar already
    // shows.
    bar.reloadData();
    for (auto _ : state) {
        bar.reloadData();
        benchmark::DoNotOptimize(bar.toggleButtons().size());
    }
}
BENCHMARK(BM_ToggleUnchangedReload)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);

bool prepare()
{
    auto view = std::make_unique<ZRMultirowView>();
    view->setGeometry(0, 0, viewWidth, 400);
    QVariantList names;
    for (int i = 0; i < itemCount; ++i)
        names.append(itemTitle(i));
    view->setItems(names, [](const QVariant& name) -> QWidget* {
        auto* button = new ZRSoftButton;
        button->setTitle(name.toString());
        button->setRepresentedObject(name);
        return button;
    });
    // A view with items missing or no height would make the ratio meaningless. On failure the
    // local view is destroyed and the shared pointer stays empty.
    if (view->orderedSubviews().size() != itemCount || view->fittingHeight() <= 0)
        return false;
    multirow() = std::move(view);
    // Calling keywords() here also builds its thousand objects before any timing.
    return keywords().items.size() == size_t(itemCount);
}

} // namespace

int main(int argc, char** argv)
{
    // QApplication picks its platform when constructed, so the variable must be set before it. A
    // value already in the environment wins; offscreen needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    std::printf("%d items, the multi-row view %d wide\n", itemCount, viewWidth);
    return bench::runInterleavedBenchmarks(argc, argv, prepare, [](const RatioReporter& reporter) {
        reporter.printRatio("BM_MultirowFittingHeight/repeats:7_median", "BM_WrappedSizeHintsByHand/repeats:7_median",
            " (goal: at most 2)");
        reporter.printRatio("BM_ToggleUnchangedReload/repeats:7_median",
            "BM_ToggleFirstReload/iterations:5/repeats:7_median", " (goal: at most 0.2)");
    });
}
