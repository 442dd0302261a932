// Painting the publication rows of the main list against the item views' own
// painting of the same two lines of text.
#include "bench/BenchMain.h"

#include "ZRFoundation/controls/cells/ZRPublicationTableCell.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"

#include <QApplication>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyledItemDelegate>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Sizes the model that prepare fills, the loop in paintListRows and both per-row figures, so these
// stay in step when it changes.
constexpr int listRows = 10000;
// Each row is painted at this same spot, over the one before, so the canvas needs to be only one
// row large. The text printed in prepare repeats 400 x 44 by hand.
const QRect listRowRect(0, 0, 400, 44);

// Shared by both arms: prepare in main fills it, paintListRows reads it, and main empties it
// before returning.
std::unique_ptr<QStandardItemModel> rows;

void paintListRows(QAbstractItemDelegate& delegate)
{
    QImage canvas(listRowRect.size(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&canvas);
    QStyleOptionViewItem option;
    option.rect = listRowRect;
    option.state = QStyle::State_Enabled | QStyle::State_Active;
    option.font = QApplication::font();
    option.fontMetrics = QFontMetrics(option.font);
    for (int row = 0; row < listRows; ++row) {
        // One row in ten is drawn selected: rows 0, 10, 20 and so on, 1,000 in a run. The option
        // is reused from row to row, so the flag must also be cleared, which setFlag does when the
        // condition is false.
        option.state.setFlag(QStyle::State_Selected, row % 10 == 0);
        delegate.paint(&painter, option, rows->index(row, 0));
    }
    // Painting is finished before the pixels are handed to DoNotOptimize, which keeps the compiler
    // from dropping the work as unused.
    painter.end();
    benchmark::DoNotOptimize(canvas.constBits());
}

void BM_PublicationRows(benchmark::State& state)
{
    // Built before the timed loop, so making the cell is no part of the figures.
    ZRCellDelegate delegate(std::make_unique<ZRPublicationTableCell>());
    for (auto _ : state)
        paintListRows(delegate);
    state.SetItemsProcessed(state.iterations() * listRows);
}
// The repetition count becomes part of the reported name, as in "repeats:5_median". Change it
// together with the names main looks up.
BENCHMARK(BM_PublicationRows)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_TwoTextLines(benchmark::State& state)
{
    QStyledItemDelegate delegate;
    for (auto _ : state)
        paintListRows(delegate);
    state.SetItemsProcessed(state.iterations() * listRows);
}
BENCHMARK(BM_TwoTextLines)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    // Qt reads the platform when the application is constructed, so the default must be set before
    // that; a value already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    std::vector<std::shared_ptr<ZRPublication>> publications;
    const auto prepare = [&] {
        rows = std::make_unique<QStandardItemModel>(listRows, 1);
        publications.reserve(listRows);
        for (int row = 0; row < listRows; ++row) {
            auto publication = ZRPublicationsController::newTemporaryPublicationOfType(400, 400);
            publication->setTitle(QStringLiteral("On the structure of cells, part %1").arg(row));
            publication->setAuthor_string(QStringLiteral("Smith, Jones and Miller"));
            publication->setPublication_string(QStringLiteral("Journal of Cells %1 (2004)").arg(row % 40));
            publication->setRating(row % 6);
            publication->setLabel(row % 8);
            publication->setFlagged(row % 7 == 0);
            publication->setRead_status(row % 3 == 0 ? ZRReadStatusRead : ZRReadStatusUnread);
            const QModelIndex index = rows->index(row, 0);
            rows->setData(index, QVariant::fromValue(publication), Qt::EditRole);
            // What the plain delegate draws: the same title and second line.
            rows->setData(index,
                publication->title() + QChar(QChar::LineSeparator) + publication->author_string()
                    + QStringLiteral(" | ") + publication->full_publication_string(),
                Qt::DisplayRole);
            // Moved only now, because the display text above still reads the publication.
            publications.push_back(std::move(publication));
        }
        std::printf("%d publication rows of 400 x 44 a run\n", listRows);
        return true;
    };
    const int status = bench::runInterleavedBenchmarks(argc, argv, prepare, [](const RatioReporter& reporter) {
        reporter.printRatio(
            "BM_PublicationRows/repeats:5_median", "BM_TwoTextLines/repeats:5_median", " (goal: at most 2)");
        // The time is for a run of 10,000 rows, so 1,000 ms gives 0.1 ms a row.
        if (const double milliseconds = reporter.time("BM_PublicationRows/repeats:5_median"); milliseconds > 0)
            std::printf("%.4f ms a publication row (goal: under 0.2)\n", milliseconds / listRows);
    });
    // This model is a global and would otherwise outlive the application, which ends with main.
    rows.reset();
    return status;
}
