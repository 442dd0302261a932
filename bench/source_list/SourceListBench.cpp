// The collection cell in a source list against Qt's own tree painting, and
// the Add to Collection menu against a plain menu of the same titles.
#include "bench/RatioReporter.h"
#include "bench/ScratchLibrary.h"

#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/controls/cells/ZRCollectionCell.h"
#include "ZRFoundation/controls/menus/ZRCollectionMenus.h"
#include "ZRFoundation/controls/outline/ZROutlineView.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/collections/ZRCollectionTypes.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Measures two pairs: a tree painted through ZRCollectionCell against a plain QTreeView of the
// same model, and the Add to Collection menu against a QMenu filled with the same titles. The tree
// benchmarks share the in-memory model from fillModel(), the menu benchmarks rely on what
// fillLibrary() stores. main() has to run both fillers before the benchmarks, with the application
// and the library already up, and lets go of the shared objects before it closes the database.
constexpr int collectionCount = 2000;
constexpr int parentsCount = 100; // each with 19 subcollections
constexpr int paintedScreens = 10;

// The cell draws a collection's edit value; Qt's delegate its text and icon.
class CollectionsModel : public QStandardItemModel {
public:
    static constexpr int collectionRole = Qt::UserRole + 1;
    QVariant data(const QModelIndex& index, int role) const override
    {
        // QStandardItem keeps one value for the edit and display roles, so the collection is
        // stored under a role of its own and handed out here for the edit role. The default
        // delegate still finds the name under the display role.
        if (role == Qt::EditRole)
            return QStandardItemModel::data(index, collectionRole);
        return QStandardItemModel::data(index, role);
    }
};

std::unique_ptr<CollectionsModel> model;
std::vector<std::shared_ptr<ZRCollection>> inMemory;
QStringList menuTitles;
std::shared_ptr<ZRPublication> menuPublication;

void fillModel()
{
    model = std::make_unique<CollectionsModel>();
    const QIcon icon(QPixmap::fromImage(zr::cells::cachedNamedImage(QStringLiteral("L-Source-ManualCollection-N"))));
    int made = 0;
    // The remainders spread different cell states over the rows. Row 42 gets an update count of 42
    // % 40 = 2, row 13 is processing with a progress of 0.13, and row 26 is processing with a
    // progress of -1.
    const auto item = [&](int number) {
        auto collection = ZRManagedObject::newObject<ZRCollection>();
        collection->setType(ZRCollectionTypeManual);
        collection->setName(QStringLiteral("Collection %1 of the reading for chapter %2").arg(number).arg(number % 17));
        collection->setUpdate_count(number % 7 == 0 ? number % 40 : 0);
        collection->setPrivacy_level(number % 11 == 0 ? 99 : 0);
        collection->setProcessing(number % 13 == 0);
        collection->setProgress(number % 26 == 0 ? -1 : (number % 100) / 100.0);
        inMemory.push_back(collection);
        auto* row = new QStandardItem(collection->name());
        row->setData(QVariant::fromValue(collection), CollectionsModel::collectionRole);
        row->setIcon(icon);
        ++made;
        return row;
    };
    for (int parent = 0; parent < parentsCount; ++parent) {
        // item() advances made, so numbers run down the tree in order: parent 0 has children 1 to
        // 19, and the next parent is 20. appendRow() passes ownership of the rows on, in the end
        // to the model.
        QStandardItem* top = item(made);
        for (int child = 0; child < collectionCount / parentsCount - 1; ++child)
            top->appendRow(item(made));
        model->appendRow(top);
    }
}

// Collapses and expands the whole tree, then paints ten screens down it.
void collapseExpandAndPaint(QTreeView& view)
{
    view.collapseAll();
    view.expandAll();
    QImage canvas(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    QScrollBar* scroll = view.verticalScrollBar();
    for (int screen = 0; screen < paintedScreens; ++screen) {
        // Steps are tenths of the scroll range: with a maximum of 1,000 the values are 0, 100 and
        // so on to 900, a tenth short of the end.
        scroll->setValue(scroll->maximum() * screen / paintedScreens);
        // The view is never shown; its viewport is rendered into the image, and this fill wipes
        // the previous screen first.
        canvas.fill(Qt::white);
        view.viewport()->render(&canvas);
    }
    benchmark::DoNotOptimize(canvas.constBits());
}

void BM_SourceListWithCollectionCells(benchmark::State& state)
{
    ZROutlineView view;
    view.setModel(model.get());
    view.setHeaderHidden(true);
    view.setUniformRowHeights(true);
    // setItemDelegate() does not take ownership, so the view is made the delegate's parent and
    // deletes it.
    auto* cells = new ZRCellDelegate(std::make_unique<ZRCollectionCell>(), &view);
    view.setItemDelegate(cells);
    view.resize(260, 600);
    for (auto _ : state)
        collapseExpandAndPaint(view);
    state.SetItemsProcessed(state.iterations() * collectionCount);
}
BENCHMARK(BM_SourceListWithCollectionCells)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_TreeViewWithDefaultDelegates(benchmark::State& state)
{
    QTreeView view;
    view.setModel(model.get());
    view.setHeaderHidden(true);
    view.setUniformRowHeights(true);
    view.resize(260, 600);
    for (auto _ : state)
        collapseExpandAndPaint(view);
    state.SetItemsProcessed(state.iterations() * collectionCount);
}
BENCHMARK(BM_TreeViewWithDefaultDelegates)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_AddToCollectionMenu(benchmark::State& state)
{
    for (auto _ : state) {
        auto menu = zr::menus::addToCollectionMenuForPublications({menuPublication}, nullptr);
        benchmark::DoNotOptimize(menu->actions().size());
    }
    state.SetItemsProcessed(state.iterations() * collectionCount);
}
BENCHMARK(BM_AddToCollectionMenu)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_PlainMenuOfTheSameTitles(benchmark::State& state)
{
    for (auto _ : state) {
        // Deleting the menu and its 2,000 actions is part of the timed body, as the unique_ptr
        // goes out of scope in the loop.
        auto menu = std::make_unique<QMenu>(QStringLiteral("Add to Collection"));
        for (const QString& title : std::as_const(menuTitles))
            menu->addAction(title);
        benchmark::DoNotOptimize(menu->actions().size());
    }
    state.SetItemsProcessed(state.iterations() * collectionCount);
}
BENCHMARK(BM_PlainMenuOfTheSameTitles)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// 2,000 stored manual collections under the collections divider, one
// publication filed in every tenth.
bool fillLibrary()
{
    const auto collections = ZRCollectionsController::sharedCollectionsController();
    const auto publications = ZRPublicationsController::sharedPublicationsController();
    if (!collections || !publications)
        return false;
    // A missing divider is made and saved, then looked up again once the root cache is cleared, so
    // the collections are filed under the divider the controller itself finds.
    auto divider = collections->collectionsDivider();
    if (!divider) {
        divider = collections->newCollectionOfType(ZRCollectionTypeDivider, false);
        divider->setPriority(ZRCollectionsController::collectionsDividerPriority);
        divider->setName(QStringLiteral("My Collections"));
        divider->save();
        collections->clearRootCollectionsCache();
        divider = collections->collectionsDivider();
    }
    if (!divider)
        return false;
    menuPublication = publications->newPublicationOfType(0, 400, false);
    menuPublication->setTitle(QStringLiteral("A filed publication"));
    menuPublication->save();
    for (int number = 0; number < collectionCount; ++number) {
        const QString name = QStringLiteral("Collection %1").arg(number, 4, 10, QLatin1Char('0'));
        const auto collection = collections->newCollectionWithName(name, ZRCollectionTypeManual, divider);
        if (!collection)
            return false;
        if (number % 10 == 0)
            publications->addPublication(menuPublication, collection);
    }
    // Titles are read back from the stored children, so the plain menu gets the names and order
    // the library holds. A count other than 2,000 fails the setup.
    for (const auto& child : divider->children())
        menuTitles << child->name();
    return menuTitles.size() == collectionCount;
}

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin when the QApplication is constructed, so the variable has to be
    // set before that. A value already in the environment stays.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    if (!bench::useScratchHome(home))
        return 1;
    QApplication application(argc, argv);
    if (!bench::openScratchLibrary() || !fillLibrary()) {
        std::fprintf(stderr, "No library of %d collections.\n", collectionCount);
        return 1;
    }
    fillModel();
    std::printf("%d collections in the source list and in the menu\n", collectionCount);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> arguments(argv, argv + argc);
    // Random interleaving mixes the repetitions of the benchmarks, so a drift in machine speed is
    // less likely to fall on one side of a ratio. An interleaving flag on the command line
    // replaces this default.
    if (std::none_of(arguments.begin(), arguments.end(),
            [](const char* argument) { return std::strstr(argument, "random_interleaving") != nullptr; }))
        arguments.push_back(interleave);
    int count = int(arguments.size());
    arguments.push_back(nullptr);
    benchmark::Initialize(&count, arguments.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_SourceListWithCollectionCells/repeats:5_median",
        "BM_TreeViewWithDefaultDelegates/repeats:5_median", " (goal: at most 1.5)");
    reporter.printRatio("BM_AddToCollectionMenu/repeats:5_median", "BM_PlainMenuOfTheSameTitles/repeats:5_median",
        " (goal: at most 1.5)");
    const double menuTime = reporter.time("BM_AddToCollectionMenu/repeats:5_median");
    if (menuTime > 0)
        std::printf("BM_AddToCollectionMenu median = %.1f ms (goal: under 50 ms)\n", menuTime);
    benchmark::Shutdown();
    // The model's items and inMemory both hold shared pointers to the collections, so both are
    // emptied, and the publication released, while the database is still open.
    model.reset();
    inMemory.clear();
    menuPublication.reset();
    ZRLibraryStoreCoordinator::defaultCoordinator()->closeDatabase();
    return 0;
}
