// The publication table of the library window against Qt's own table on the
// same model of 100,000 publications: (a) a pass from the top to the end, a
// page at a time, each page painted (a frame); (b) a refresh: the model reset
// onto a new batch-loading list of the same publications and the first page
// painted. Both tables get the same model, size, row height and columns; ours
// draws the flag and rating cells and its own header, Qt's the default
// delegate's text.

#include "bench/BenchCoordinator.h"
#include "bench/BenchMain.h"

#include "ZRFoundation/model/object/ZRFetchingArray.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "library_window/ZRLibraryWindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QImage>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>
#include <memory>

namespace {

constexpr int publicationCount = 100000;
constexpr int rowHeight = 20;
constexpr quint64 batchSize = 200;
// Both tables show rows in a viewport of this size, whatever their headers
// take, so a page is the same rows in both and the passes have the same frames.
constexpr int viewportWidth = 1000;
constexpr int viewportHeight = 560;

QTemporaryDir& scratch()
{
    static QTemporaryDir dir;
    return dir;
}

std::shared_ptr<bench::BenchCoordinator>& coordinator()
{
    static std::shared_ptr<bench::BenchCoordinator> made;
    return made;
}

// The library's uuids in title order, as the window's list of All Publications has them.
QStringList& orderedUUIDs()
{
    static QStringList uuids;
    return uuids;
}

// Publications as imports leave them: a title, people, a year, a journal,
// a rating and now and then a flag.
bool makeLibrary()
{
    if (!bench::entityModelFound())
        return false;
    coordinator() = bench::BenchCoordinator::library(QDir(scratch().path()).filePath(QStringLiteral("table.db")));
    const QString sql = QStringLiteral(
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
        "INSERT INTO Publication (uuid, type, subtype, title, author_string, author_year_string, publication_string, "
        "publication_date, rating, flagged, marked_deleted) SELECT printf('P-%08d', i), 400, 400, "
        "CASE i % 3 WHEN 0 THEN 'Tidal currents of case ' WHEN 1 THEN 'Growth of cells in case ' "
        "ELSE 'Économie des villes, cas ' END || i, 'Person ' || (i % 5000) || ', Person ' || ((i * 7) % 5000), "
        "'Person ' || (i % 5000) || ' ' || (1950 + i % 70), 'Journal of Coastal Research ' || (i % 120), "
        "printf('%04d0000000000200', 1950 + i % 70), i % 6, i % 9 = 0, 0 FROM n;")
                            .arg(publicationCount - 1);
    if (!coordinator()->executeSQL(sql)) {
        std::fprintf(stderr, "Could not build the library.\n");
        return false;
    }
    const auto controller = std::dynamic_pointer_cast<ZRPublicationsController>(
        coordinator()->controllerOfClass(ZRPublicationsController::controllerClassName));
    if (!controller)
        return false;
    const auto list = controller->orderedPublicationsForCriterium(
        QStringLiteral("Publication.marked_deleted == 0"), {}, {}, true, ZRPublicationSortKeyTitle);
    if (!list || list->count() != publicationCount) {
        std::fprintf(stderr, "The title-sorted list has %lld publications.\n", list ? qlonglong(list->count()) : 0LL);
        return false;
    }
    orderedUUIDs() = list->uuids();
    return true;
}

// Shown, then grown or shrunk by what its header, frame and scroll bars take.
void showWithViewportSize(QAbstractItemView& view)
{
    view.resize(viewportWidth, viewportHeight);
    view.show();
    QApplication::processEvents();
    const QSize outside = view.size() - view.viewport()->size();
    view.resize(QSize(viewportWidth, viewportHeight) + outside);
    QApplication::processEvents();
}

std::unique_ptr<ZRFetchingArray> freshList()
{
    return std::make_unique<ZRFetchingArray>(QStringLiteral("Publication"), orderedUUIDs(), batchSize, coordinator());
}

// Ours: the window's table with the window's columns.
struct OurTable {
    ZRLibraryPublicationsModel model;
    ZRTableView view;
    OurTable()
    {
        model.setPublications(freshList());
        view.setSourceModel(&model);
        view.setColumnConfiguration(ZRLibraryPublicationsModel::defaultColumnConfiguration());
        view.verticalHeader()->setDefaultSectionSize(rowHeight);
        showWithViewportSize(view);
    }
    QAbstractItemView& table() { return view; }
};

// Qt's: default delegates, the same model, size, rows and column widths.
struct PlainTable {
    ZRLibraryPublicationsModel model;
    QTableView view;
    PlainTable()
    {
        model.setPublications(freshList());
        view.setModel(&model);
        view.verticalHeader()->hide();
        view.verticalHeader()->setDefaultSectionSize(rowHeight);
        view.setSelectionBehavior(QAbstractItemView::SelectRows);
        view.setShowGrid(false);
        const QVariantList columns = ZRLibraryPublicationsModel::defaultColumnConfiguration();
        for (int i = 0; i < columns.size(); ++i)
            view.horizontalHeader()->resizeSection(i, int(columns.at(i).toMap().value(QStringLiteral("width")).toDouble()));
        showWithViewportSize(view);
    }
    QAbstractItemView& table() { return view; }
};

// Per arm: the frames of a pass and the worst frame of each repetition, for the summary.
struct Passes {
    qint64 frames = 0;
    std::vector<double> worstFrames;
    std::vector<qint64> slowFrames; // over 16 ms, per repetition
};
std::map<std::string, Passes>& passes()
{
    static std::map<std::string, Passes> made;
    return made;
}

void paint(QAbstractItemView& view, QImage& canvas)
{
    canvas.fill(Qt::white);
    view.render(&canvas);
}

template <class Table>
void scrollToTheEnd(benchmark::State& state, const char* arm)
{
    double worst = 0;
    double total = 0;
    qint64 frames = 0;
    qint64 slow = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Table made;
        QScrollBar* scroll = made.table().verticalScrollBar();
        QImage canvas(made.table().size(), QImage::Format_ARGB32_Premultiplied);
        QApplication::processEvents();
        state.ResumeTiming();
        QElapsedTimer frame;
        for (int at = 0;; at += scroll->pageStep()) {
            frame.start();
            scroll->setValue(std::min(at, scroll->maximum()));
            paint(made.table(), canvas);
            const double took = frame.nsecsElapsed() / 1e6;
            worst = std::max(worst, took);
            total += took;
            slow += took >= 16 ? 1 : 0;
            ++frames;
            if (at >= scroll->maximum())
                break;
        }
        benchmark::DoNotOptimize(canvas.constBits());
    }
    passes()[arm].frames = frames / qint64(state.iterations());
    passes()[arm].worstFrames.push_back(worst);
    passes()[arm].slowFrames.push_back(slow);
    state.counters["frames"] = double(frames) / double(state.iterations());
    state.counters["worst_frame_ms"] = worst;
    state.counters["frame_ms"] = frames ? total / double(frames) : 0;
}

template <class Table>
void refresh(benchmark::State& state)
{
    Table made;
    QImage canvas(made.table().size(), QImage::Format_ARGB32_Premultiplied);
    paint(made.table(), canvas);
    for (auto _ : state) {
        made.model.setPublications(freshList());
        paint(made.table(), canvas);
    }
    benchmark::DoNotOptimize(canvas.constBits());
}

void BM_OurTableScrolledToTheEnd(benchmark::State& state) { scrollToTheEnd<OurTable>(state, "ours"); }
void BM_PlainTableScrolledToTheEnd(benchmark::State& state) { scrollToTheEnd<PlainTable>(state, "plain"); }
void BM_OurTableRefreshed(benchmark::State& state) { refresh<OurTable>(state); }
void BM_PlainTableRefreshed(benchmark::State& state) { refresh<PlainTable>(state); }

BENCHMARK(BM_OurTableScrolledToTheEnd)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainTableScrolledToTheEnd)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_OurTableRefreshed)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainTableRefreshed)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    return bench::runInterleavedBenchmarks(argc, argv, makeLibrary, [](const RatioReporter& reporter) {
        const char* ours = "BM_OurTableScrolledToTheEnd/iterations:1/repeats:3_median";
        const char* plain = "BM_PlainTableScrolledToTheEnd/iterations:1/repeats:3_median";
        const Passes& ourPasses = passes()["ours"];
        const Passes& plainPasses = passes()["plain"];
        // A pass's time is its frames' time: with the same frames in both the ratio is the ratio per frame.
        reporter.printRatio(ours, plain,
            ourPasses.frames == plainPasses.frames ? " per frame (goal: at most 1.5)"
                                                   : " per pass, NOT per frame: the passes have different frames");
        reporter.printRatio("BM_OurTableRefreshed/iterations:20/repeats:3_median",
            "BM_PlainTableRefreshed/iterations:20/repeats:3_median", " per refresh (goal: at most 1.5)");
        for (const auto& [arm, pass] : passes()) {
            if (pass.worstFrames.empty())
                continue;
            std::vector<double> worst = pass.worstFrames;
            std::sort(worst.begin(), worst.end());
            std::vector<qint64> slow = pass.slowFrames;
            std::sort(slow.begin(), slow.end());
            std::printf("%s: %lld frames a pass; worst frame %.1f ms in the median pass, %.1f ms in the worst; "
                        "%lld frames of 16 ms or more in the median pass, %lld in the worst (goal: every frame "
                        "under 16 ms)\n",
                arm.c_str(), qlonglong(pass.frames), worst[worst.size() / 2], worst.back(),
                qlonglong(slow[slow.size() / 2]), qlonglong(slow.back()));
        }
        // Stored objects let go while the application that their notifications need still exists.
        coordinator().reset();
    });
}
