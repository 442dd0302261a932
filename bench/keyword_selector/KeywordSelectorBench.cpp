/*
 * Times a refresh of the keyword selector and an opening of the authors picker against the plain
 * controller reads that serve as their baselines. The setup callback given to the runner opens a
 * scratch library and fills it through makeLibrary, which also leaves the papers in the shared
 * list that the benchmarks read. The library and the list must therefore be ready before a
 * benchmark body runs. The report callback sets each median against its baseline and then empties
 * the list.
 */
#include "bench/BenchMain.h"
#include "bench/ScratchLibrary.h"

#include "ZRFoundation/controllers/authors/ZRAuthorsController.h"
#include "ZRFoundation/controllers/keywords/ZRKeywordsController.h"
#include "ZRFoundation/foundation/NameParsing.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/views/pickers/ZRAuthorsPicker.h"
#include "ZRFoundation/views/pickers/ZRKeywordSelector.h"

#include <QApplication>
#include <QTemporaryDir>

namespace {

// At least 2, since the picker benchmark edits the first two papers, and no more than authorCount,
// so that each paper gets an author.
constexpr int publicationCount = 100;
constexpr int tagCount = 5000;
constexpr int authorCount = 20000;

std::shared_ptr<ZRLibraryStoreCoordinator> library()
{
    return ZRLibraryStoreCoordinator::defaultCoordinator();
}

template <class Controller> std::shared_ptr<Controller> controller(const QString& name)
{
    // The cast gives null when the coordinator's controller is of another class; makeLibrary tests
    // for that before it writes.
    return std::dynamic_pointer_cast<Controller>(library()->controllerOfClass(name));
}

ZRKeywordSelector::PublicationList& papers()
{
    static ZRKeywordSelector::PublicationList list;
    return list;
}

// Made once and left for the process: widgets may not outlive the
// application object's end.
QWidget& anchor()
{
    static QWidget* const widget = new QWidget;
    return *widget;
}

// 100 papers, each with 50 of the 5,000 tags (every tag on one paper), and
// 20,000 authors, the papers' first authors among them.
bool makeLibrary()
{
    const auto publications = controller<ZRPublicationsController>(ZRPublicationsController::controllerClassName);
    const auto authors = controller<ZRAuthorsController>(ZRAuthorsController::controllerClassName);
    if (!publications || !authors)
        return false;
    library()->transaction([&] {
        for (int p = 0; p < publicationCount; ++p) {
            auto paper = publications->newPublicationOfType(0, 400, false);
            paper->setTitle(QStringLiteral("Paper %1").arg(p));
            paper->save();
            QStringList names;
            // Stepping by the number of papers keeps the sets apart: paper 3 gets keywords 3, 103,
            // 203 and so on up to 4903, which is 50 names.
            for (int t = p; t < tagCount; t += publicationCount)
                names << QStringLiteral("Keyword %1").arg(t);
            publications->addKeywordsWithNames(names, ZRKeywordSelector::tagType, paper);
            // Appended in order of p, so position in the list equals paper number; the author loop
            // relies on it.
            papers().append(paper);
        }
        for (int a = 0; a < authorCount; ++a) {
            const auto made
                = authors->newAuthorWithNameComponents(zr::parsedName(QStringLiteral("Author%1, A.").arg(a)), 0, false);
            // Author 7 goes to paper 7; authors from 100 on belong to no paper and only lengthen
            // the list of all authors.
            if (made && a < publicationCount)
                publications->addAuthor(made, 0, papers().at(a));
        }
        return true;
    });
    return true;
}

void BM_SelectorRefresh(benchmark::State& state)
{
    ZRKeywordSelector& selector = *ZRKeywordSelector::sharedKeywordSelector();
    selector.setKeywordsController(controller<ZRKeywordsController>(ZRKeywordsController::controllerClassName));
    // Shown once before the loop, so the time holds the refreshes alone and not the opening of the
    // window.
    selector.showKeywordsForPublications(papers(), &anchor(), QRect(400, 300, 100, 20), nullptr);
    for (auto _ : state)
        selector.refresh();
    state.counters["listed"] = double(selector.filteredKeywords().size());
    selector.hideKeywordsWindow();
}

void BM_TagsForPublications(benchmark::State& state)
{
    const auto keywords = controller<ZRKeywordsController>(ZRKeywordsController::controllerClassName);
    for (auto _ : state) {
        // The sum gives the reads a visible result, so the compiler can't drop them.
        qsizetype carried = 0;
        for (const auto& paper : papers())
            carried += keywords->tagsForPublication(paper).size();
        benchmark::DoNotOptimize(carried);
    }
}

void BM_AuthorsPickerOpen(benchmark::State& state)
{
    ZRAuthorsPicker& picker = *ZRAuthorsPicker::sharedAuthorsPicker();
    picker.setPersistentLibraryStoreCoordinator(library());
    const ZRRelatableObjectList edited(papers().begin(), papers().begin() + 2);
    for (auto _ : state) {
        picker.pickAuthorsOfType(0, edited, &anchor(), ZRPopoverBelow, QStringLiteral("Authors:"), {}, {});
        // Row count and first row's data are asked for so that work the model may put off until
        // then is timed too.
        benchmark::DoNotOptimize(picker.model().rowCount());
        picker.model().index(0, 0).data();
        // Closing lies inside the timed loop, so each pass opens the picker anew and pays for
        // both.
        picker.closePopover();
    }
}

void BM_AllAuthors(benchmark::State& state)
{
    const auto authors = controller<ZRAuthorsController>(ZRAuthorsController::controllerClassName);
    for (auto _ : state)
        benchmark::DoNotOptimize(authors->allAuthors().size());
}

// The repetition count becomes part of the reported name, "/repeats:5_median", which main looks
// up; change both together.
BENCHMARK(BM_SelectorRefresh)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_TagsForPublications)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_AuthorsPickerOpen)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_AllAuthors)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    // Declared before the application, so the folder is removed only after the application object
    // is gone.
    QTemporaryDir home;
    if (!bench::useScratchHome(home))
        return 1;
    // Qt reads this variable while QApplication is constructed, so it is set first. A value
    // already given is kept; unset or empty becomes offscreen.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication application(argc, argv);
    return bench::runInterleavedBenchmarks(
        argc, argv, [] { return bench::entityModelFound() && bench::openScratchLibrary() && makeLibrary(); },
        [](const RatioReporter& reporter) {
            reporter.printRatio("BM_SelectorRefresh/repeats:5_median", "BM_TagsForPublications/repeats:5_median", " (goal <= 1.3)");
            reporter.printRatio("BM_AuthorsPickerOpen/repeats:5_median", "BM_AllAuthors/repeats:5_median", " (goal <= 1.3)");
            std::printf("authors picker open: %.1f ms (goal < 100)\n", reporter.time("BM_AuthorsPickerOpen/repeats:5_median"));
            std::fflush(stdout);
            // Releases the papers while the application still exists; the static list itself lives
            // on until after main.
            papers().clear();
        });
}
