// volume_nodes: the library volume's node tree over 10,000 publications with
// one attached file each, All Publications grouped by year then first author.
// Path resolution in the built tree against a flat hash of the same paths,
// and building the tree against the publications controller's fetch of the
// same publications, each pair in the same run.

#include "ZRFoundation/controllers/authors/ZRAuthorsController.h"
#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/files/library/ZRFileController.h"
#include "ZRFoundation/foundation/NameParsing.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "ZRFoundation/volume/nodes/ZRLibraryFileSystemNodes.h"
#include "ZRFoundation/volume/nodes/ZRLibraryFileSystemTree.h"
#include "bench/BenchMain.h"
#include "bench/VolumeBenchLibrary.h"
#include "bench/ScratchLibrary.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

// Also the number of paths the finished tree must list, since each publication has one file;
// prepare compares the two.
constexpr int PublicationCount = 10'000;

// Filled by prepare and then only read by the benchmarks. The folder is declared first and so
// destroyed last, after the tree that was given a path inside it.
struct Bench {
    QTemporaryDir home;
    std::shared_ptr<ZRLibraryFileSystemTree> tree;
    QStringList paths;
};

Bench& bench()
{
    static Bench made;
    return made;
}

// Every file path below the node, the export folders left out.
void collect(const ZRLibraryFileSystemNode::NodePointer& node, const QString& prefix, QStringList& paths)
{
    for (const auto& child : node->childNodes()) {
        // An export folder is passed over before the recursion, so nothing below it is visited or
        // counted.
        if (child->name() == ZRLibraryFileSystemDirectoryNameExport)
            continue;
        const QString path = prefix + QLatin1Char('/') + child->name();
        if (child->isDirectory())
            collect(child, path, paths);
        else
            paths.append(path);
    }
}

// Builds a fresh tree and walks it down to the last file, so BM_BuildAllPublications times both.
// Returns null when the configuration cannot be loaded, and then leaves the caller's list as it
// was. A caller that needs just the tree may pass null for the list.
std::shared_ptr<ZRLibraryFileSystemTree> builtTree(QStringList* paths)
{
    auto tree = std::make_shared<ZRLibraryFileSystemTree>(QDir(bench().home.path()).filePath(QStringLiteral("exports")));
    if (!tree->loadDefaultConfiguration())
        return nullptr;
    QStringList found;
    collect(tree->nodeAtPath(QStringLiteral("Library/All Publications")), QStringLiteral("Library/All Publications"),
        found);
    // Replaces the list as a whole, so repeated calls with the same list do not pile up paths from
    // earlier trees.
    if (paths)
        *paths = found;
    return tree;
}

bool prepare()
{
    Bench& state = bench();
    if (!bench::useScratchHome(state.home) || !bench::openScratchLibraryWithFileFolder(state.home))
        return false;
    const auto library = ZRLibraryStoreCoordinator::defaultCoordinator();
    // The folder and naming settings come before the fill, so that the files are placed by year
    // and first author as they are attached. The tree is built last, from the finished library.
    library->setMetadataBoolValue(true, ZROrganizeBySubdirectoriesKey);
    library->setMetadataBoolValue(true, ZRRenameFilesKey);
    library->setMetadataArrayValue(
        QVariantList {QStringLiteral("ZR_YEAR"), QStringLiteral("ZR_FIRST_AUTHOR")}, ZRLibrarySubdirectorySyntaxKey);
    const bool filled = bench::fillVolumeBenchLibrary(
        QDir(state.home.path()).filePath(QStringLiteral("papers")), PublicationCount, [](int, const QString& path) {
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write("%PDF-1.4\n");
            return true;
        });
    if (!filled)
        return false;
    state.tree = builtTree(&state.paths);
    // More or fewer paths than publications means a file was lost or shown twice, and times over
    // such a tree could not be compared. If the tree could not be built, the list is still empty
    // and the message says 0.
    if (!state.tree || state.paths.size() != PublicationCount) {
        std::fprintf(stderr, "The tree lists %lld of %d files.\n", qlonglong(state.paths.size()), PublicationCount);
        return false;
    }
    return true;
}

void BM_ResolveInTree(benchmark::State& state)
{
    const Bench& b = bench();
    qsizetype found = 0;
    for (auto _ : state) {
        // Reset on each pass, so the counter shows one round over the paths, 10,000 when each of
        // them resolves, rather than a sum over the iterations.
        found = 0;
        for (const QString& path : b.paths)
            found += b.tree->nodeAtPath(path) ? 1 : 0;
        benchmark::DoNotOptimize(found);
    }
    state.counters["found"] = double(found);
}
BENCHMARK(BM_ResolveInTree)->Unit(benchmark::kMillisecond)->Iterations(5);

// The floor: the same paths, lower-cased as the tree's keys are, in one hash.
void BM_ResolveInFlatHash(benchmark::State& state)
{
    const Bench& b = bench();
    // Filled outside the timed loop, just as the tree was built beforehand: both sides measure
    // lookups alone.
    QHash<QString, int> flat;
    for (const QString& path : b.paths)
        flat.insert(path.toLower(), 1);
    qsizetype found = 0;
    for (auto _ : state) {
        found = 0;
        // Lower-casing is part of the timed work, so the floor includes folding the case of a
        // path. A missing key gives 0 and would show as a lower "found".
        for (const QString& path : b.paths)
            found += flat.value(path.toLower());
        benchmark::DoNotOptimize(found);
    }
    state.counters["found"] = double(found);
}
BENCHMARK(BM_ResolveInFlatHash)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BuildAllPublications(benchmark::State& state)
{
    QStringList paths;
    for (auto _ : state) {
        // The tree goes out of scope at the end of each pass, so its destruction is timed too. The
        // shared tree in bench() is not touched.
        auto tree = builtTree(&paths);
        benchmark::DoNotOptimize(tree);
    }
    state.counters["files"] = double(paths.size());
}
BENCHMARK(BM_BuildAllPublications)->Unit(benchmark::kMillisecond)->Iterations(3);

// The floor: the controller's fetch of every publication.
void BM_FetchPublications(benchmark::State& state)
{
    const auto publications = ZRPublicationsController::sharedPublicationsController();
    qsizetype fetched = 0;
    for (auto _ : state) {
        // The returned list is a temporary, so each pass includes releasing it as well as fetching
        // it.
        fetched = publications->allObjects().size();
        benchmark::DoNotOptimize(fetched);
    }
    state.counters["publications"] = double(fetched);
}
BENCHMARK(BM_FetchPublications)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    return bench::runBenchmarks(argc, argv, prepare, [](const RatioReporter& reporter) {
        // The suffixes repeat the Iterations() values of the registrations, 5 for lookups and 3
        // for building, and have to be changed together with them.
        reporter.printRatio("BM_ResolveInTree/iterations:5", "BM_ResolveInFlatHash/iterations:5", " (goal: at most 3)");
        reporter.printRatio(
            "BM_BuildAllPublications/iterations:3", "BM_FetchPublications/iterations:3", " (goal: at most 1.5)");
    });
}
