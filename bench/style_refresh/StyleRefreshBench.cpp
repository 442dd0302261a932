// The first full refresh of the style library over Debian's whole
// citation-style-language-styles package (about 10,400 files) into an empty
// style database: every file read, parsed, looked up by identifier and parent
// and stored, all through the style controller as the program does it. The
// peer in the same run is a plain libxml2 parse (xmlReadFile, xmlFreeDoc) of
// the same files; the goal is at most 3 times the parse.
#include "ZRFoundation/citations/styles/ZRBuiltinStyles.h"
#include "ZRFoundation/citations/styles/ZRPublicationStylesController.h"
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "ZRFoundation/storage/store/ZRPersistentPublicationStyleStoreCoordinator.h"
#include "bench/RatioReporter.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <libxml/parser.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Set at the start of main and read by the refresh benchmark for its folders. The directory is
// removed when this pointer is destroyed at exit.
std::unique_ptr<QTemporaryDir> home;
// Filled in main before the benchmarks run; the parse benchmark takes its paths from here.
QStringList packageFiles;

void BM_FullRefreshIntoEmptyDatabase(benchmark::State& state)
{
    int round = 0;
    qint64 stored = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Each iteration gets a folder of its own, round-1 to round-3, so no database or style
        // file of an earlier round is found again.
        const QString folder = home->filePath(QStringLiteral("round-%1").arg(++round));
        QDir().mkpath(folder);
        // The provider is set before the coordinator is created and opened, so that the new path
        // is in force by then. It captures the folder by value because it stays installed after
        // this loop step has ended.
        ZRPersistentPublicationStyleStoreCoordinator::setDatabasePathProvider(
            [folder] { return folder + QStringLiteral("/PublicationStyles.queuedb"); });
        const auto coordinator = ZRPersistentPublicationStyleStoreCoordinator::create();
        coordinator->openDatabase();
        const auto controller = std::dynamic_pointer_cast<ZRPublicationStylesController>(
            coordinator->controllerOfClass(ZRPublicationStylesController::controllerClassName));
        // All the places the controller works with are moved below the round's folder, which was
        // made just now and is still empty of styles.
        controller->setLocations(ZRPublicationStylesController::Locations{
            .libraryStyles = folder + QStringLiteral("/Styles"),
            .libraryDefault = folder + QStringLiteral("/Styles/Default"),
            .libraryAdditional = folder + QStringLiteral("/Styles/Additional"),
            .libraryLocales = folder + QStringLiteral("/Styles/Locales"),
            .custom = folder + QStringLiteral("/Shared/Styles"),
            .localRoot = folder,
            .sharedFolder = folder + QStringLiteral("/Shared"),
        });
        // This key lives in the library store, which main opens once for all rounds, and not in
        // the round's own database. Without the removal a value left by one round would still be
        // there in the next.
        ZRLibraryStoreCoordinator::defaultCoordinator()->removeMetadataForKey(ZRVersionLoadedStylesKey);
        state.ResumeTiming();

        // The one timed call; the setup above and the count and closing below run with the clock
        // stopped.
        controller->performRefresh();

        state.PauseTiming();
        // The count is taken while the database is still open, and a missing count becomes 0. The
        // reported counter is that of the last round, a quick check that styles were in fact
        // stored.
        stored = controller->objectCount().value_or(0);
        coordinator->closeDatabase();
        state.ResumeTiming();
    }
    state.counters["styles"] = double(stored);
}

void BM_PlainLibxml2Parse(benchmark::State& state)
{
    // The names are converted to the file system's encoding before the loop, so the timed part is
    // reading, parsing and freeing.
    const QList<QByteArray> paths = [] {
        QList<QByteArray> encoded;
        for (const QString& path : packageFiles)
            encoded.append(QFile::encodeName(path));
        return encoded;
    }();
    for (auto _ : state) {
        for (const QByteArray& path : paths) {
            // XML_PARSE_NONET keeps the parser from fetching anything over the network. A file
            // that does not parse gives a null document, which xmlFreeDoc accepts, so the loop
            // goes on.
            xmlDocPtr document = xmlReadFile(path.constData(), nullptr, XML_PARSE_NONET);
            benchmark::DoNotOptimize(document);
            xmlFreeDoc(document);
        }
    }
    state.counters["files"] = double(paths.size());
}

// The iteration count is part of the names passed to printRatio in main; change both together.
BENCHMARK(BM_FullRefreshIntoEmptyDatabase)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainLibxml2Parse)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    // Everything the refresh writes (library, style database) stays in a
    // temporary home.
    home = std::make_unique<QTemporaryDir>();
    // The variables are replaced, even if already set, before the application object exists and
    // before a library path is asked for. A path worked out earlier could still point to the
    // user's real home.
    const QByteArray base = QFile::encodeName(home->path());
    setenv("HOME", base.constData(), 1);
    setenv("XDG_DATA_HOME", (base + "/.data").constData(), 1);
    setenv("XDG_CONFIG_HOME", (base + "/.config").constData(), 1);
    setenv("XDG_CACHE_HOME", (base + "/.cache").constData(), 1);
    QCoreApplication application(argc, argv);
    ZRBuiltinStyles& builtin = ZRBuiltinStyles::shared();
    if (!builtin.hasPackage()) {
        std::fprintf(stderr, "citation-style-language-styles is not installed\n");
        return 1;
    }
    // The default styles come first, then the additional ones; the peer parses both sets.
    packageFiles = builtin.filePaths(ZRBuiltinStyles::Set::Default) + builtin.filePaths(ZRBuiltinStyles::Set::Additional);
    // The root is set before the database directory is asked for and created, and the directory
    // must exist before the store is opened in it.
    ZRLibraryLocations::setLocalLibraryRootDirectory(QStringLiteral("Tomely3/Library_Data/HOST__LOCAL"));
    QDir().mkpath(ZRLibraryLocations::localLibraryDBDirectoryPath());
    ZRError error;
    // The store has to be open before the benchmarks run, because each round removes a key from
    // it. If it fails to open, the program ends with 1 and measures nothing.
    if (!ZRLibraryStoreCoordinator::defaultCoordinator()->openDatabaseWithError(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error.debugDescription()));
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("BM_FullRefreshIntoEmptyDatabase/iterations:3", "BM_PlainLibxml2Parse/iterations:3",
        " (goal: at most 3)");
    benchmark::Shutdown();
    return 0;
}
