// volume_listing: the library volume mounted with libfuse3 over 10,000
// publications with one attached file each, All Publications one flat folder.
// Listings through the volume against a folder of hard links to the same
// files, and fio reads of a large attached file through the volume against
// the file itself, each pair in the same run.

#include "ZRFoundation/controllers/authors/ZRAuthorsController.h"
#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/collections/ZRCollectionTypes.h"
#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/files/library/ZRFileController.h"
#include "ZRFoundation/foundation/NameParsing.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "ZRFoundation/volume/ZRLibraryFileSystemManager.h"
#include "ZRFoundation/volume/ZRLibraryFileSystemService.h"
#include "ZRFoundation/volume/nodes/ZRLibraryFileSystemNodes.h"
#include "ZRFoundation/volume/nodes/ZRLibraryFileSystemTree.h"
#include "bench/BenchMain.h"
#include "bench/VolumeBenchLibrary.h"
#include "bench/ScratchLibrary.h"
#include "platform/fuse/ZRFuseFileSystem.h"

#include <QDir>
#include <QDirIterator>
#include <QHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <unistd.h>

namespace {

constexpr int PublicationCount = 10'000;
// The size is also the mark by which linkFiles recognises the large file, so no other attached
// file may have it. It equals the 256M region that fioBandwidth asks fio to read in.
constexpr qint64 LargeFileSize = 256LL * 1024 * 1024;

// What prepare sets up, the benchmarks read and finishBench takes down. Members are destroyed in
// reverse order, so the temporary folder, declared first, is removed last, after the file system
// and the service that work inside it. An empty linkFolder, largeFile or tree list means the
// preparation did not get that far, and the code that needs it skips its measurement.
struct Bench {
    QTemporaryDir home;
    std::shared_ptr<ZRLibraryFileSystemService> service;
    std::unique_ptr<zr::fuse::FileSystem> fileSystem;
    QString mountPoint;
    QString volumeFolder;
    QString linkFolder;
    QString largeFile;
    QString largeVolumeFile;
    // Why the mount failed, in words to print. mountVolume sets it, and prepare and finishBench
    // print it.
    QString refusal;
    // The Collections and Labels folders of the volume, and the same trees
    // of hard links in a real folder.
    QStringList volumeTrees;
    QStringList linkTrees;
};

Bench& bench()
{
    static Bench made;
    return made;
}

// Writes pieces of 1 MiB, each starting with the 9-byte PDF header, and cuts the last one to what
// is left. A size of 9 therefore gives the header alone, and 256 MiB takes 256 whole pieces. A
// failed open or a short write returns false.
bool writeFile(const QString& path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk(1024 * 1024, 'x');
    chunk.prepend("%PDF-1.4\n");
    // The header made the chunk 9 bytes longer than 1 MiB; cutting it back keeps the writes at a
    // round size.
    chunk.truncate(1024 * 1024);
    for (qint64 written = 0; written < size;) {
        const qint64 part = std::min<qint64>(chunk.size(), size - written);
        if (file.write(chunk.constData(), part) != part)
            return false;
        written += part;
    }
    return true;
}

// Flags, colour labels and ratings spread over the publications, and twenty
// collections of 500 publications each, five of them inside a parent.
bool organiseLibrary()
{
    const auto publications = ZRPublicationsController::sharedPublicationsController();
    const auto collections = ZRCollectionsController::sharedCollectionsController();
    QList<std::shared_ptr<ZRPublication>> all;
    for (const auto& object : publications->allObjects())
        if (auto publication = std::dynamic_pointer_cast<ZRPublication>(object))
            all.append(publication);
    // The order of allObjects() is not relied on: sorting by title lets the same publications get
    // the same flags, labels and collections from run to run.
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a->title() < b->title(); });
    for (qsizetype i = 0; i < all.size(); ++i) {
        // The remainders spread the values evenly. Publication 13, for example, is not flagged and
        // gets label 5 and rating 1.
        all[i]->setFlagged(i % 2 == 0);
        all[i]->setLabel(i % 8);
        all[i]->setRating(i % 6);
        if (!all[i]->save())
            return false;
    }
    const auto parent = collections->newCollectionWithName(QStringLiteral("Projects"), ZRCollectionTypeManual, nullptr);
    for (int c = 0; c < 20; ++c) {
        // Topics 0 to 4 go inside the parent, topics 5 to 19 stand at the top level.
        const auto collection = collections->newCollectionWithName(
            QStringLiteral("Topic %1").arg(c), ZRCollectionTypeManual, c < 5 ? parent : nullptr);
        if (!collection)
            return false;
        // Slices of 500 that do not overlap: topic 0 takes 0 to 499, topic 19 takes 9,500 to
        // 9,999. Twenty of them use up the 10,000 publications, so each one lands in exactly one
        // collection.
        publications->addPublications(all.mid(c * 500, 500), collection);
    }
    return true;
}

bool fillLibrary(Bench& state)
{
    const auto library = ZRLibraryStoreCoordinator::defaultCoordinator();
    // The library's folder settings are written before the fill, so they are in place when the
    // files are attached.
    library->setMetadataBoolValue(true, ZROrganizeBySubdirectoriesKey);
    library->setMetadataArrayValue(QVariantList {}, ZRLibrarySubdirectorySyntaxKey);
    // Index 0 becomes the large file for fio; the others hold the bare PDF header, so that listing
    // costs are not mixed with file contents.
    if (!bench::fillVolumeBenchLibrary(QDir(state.home.path()).filePath(QStringLiteral("papers")), PublicationCount,
            [](int index, const QString& path) { return writeFile(path, index == 0 ? LargeFileSize : 9); }))
        return false;
    return organiseLibrary();
}

// The same files by hard link, in one real folder; the large one found on the way.
bool linkFiles(Bench& state)
{
    // Set only once the volume is mounted, since prepare calls this after mountVolume.
    // BM_ListRealFolder relies on that when it takes an empty path to mean "not mounted".
    state.linkFolder = QDir(state.home.path()).filePath(QStringLiteral("links"));
    QDir().mkpath(state.linkFolder);
    int linked = 0;
    QDirIterator it(ZRLibraryLocations::sharedLibraryDBDirectory(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo file = it.nextFileInfo();
        if (file.suffix() != QLatin1String("pdf"))
            continue;
        if (file.size() == LargeFileSize) {
            state.largeFile = file.filePath();
            // Joins the volume's flat folder, which mountVolume has set, with the name the file
            // has on disk. The fio runs depend on the volume showing the file under that same
            // name.
            state.largeVolumeFile = state.volumeFolder + QLatin1Char('/') + file.fileName();
        }
        // The running number keeps links apart when two library subfolders hold files of the same
        // name: two files a.pdf become, say, 1-a.pdf and 2-a.pdf.
        const QString link = QDir(state.linkFolder).filePath(QStringLiteral("%1-%2").arg(++linked).arg(file.fileName()));
        // A hard link cannot cross file systems, so the library's file folder and the scratch home
        // have to lie on the same one. The link shares the inode, and no file data is copied.
        if (::link(QFile::encodeName(file.filePath()).constData(), QFile::encodeName(link).constData()) != 0)
            return false;
    }
    // A file too few or too many would make the real folder differ from the planned library, so
    // any other count fails the preparation.
    return linked == PublicationCount && !state.largeFile.isEmpty();
}

// The volume's folder and file names below `volume`, export folders left
// out, made again under `real` with hard links to the attached files (found
// by name in the library's file folder).
bool mirrorTree(const QString& volume, const QString& real, const QHash<QString, QString>& filesByName)
{
    // This walk goes through the mount itself, so the mirror has the shape the volume really
    // shows. The volume must therefore be mounted before mirrorTrees is called.
    QDirIterator it(volume, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    int linked = 0;
    while (it.hasNext()) {
        const QFileInfo entry = it.nextFileInfo();
        const QString relative = QDir(volume).relativeFilePath(entry.filePath());
        // Tested on the whole relative path, which also passes over whatever lies deep inside an
        // export folder, not just the folder's own entry.
        if (relative.contains(ZRLibraryFileSystemDirectoryNameExport))
            continue;
        const QString target = QDir(real).filePath(relative);
        if (entry.isDir()) {
            // Folders are made even when nothing is linked into them, so empty ones show up in the
            // listing of the mirror as well.
            QDir().mkpath(target);
            continue;
        }
        // A file that the volume shows under a name not found on disk ends the mirroring with
        // false, rather than leaving the two trees different.
        const QString source = filesByName.value(entry.fileName());
        if (source.isEmpty())
            return false;
        // Makes sure the parent folder is there whatever order the iterator delivers entries in;
        // mkpath also succeeds when the folder exists.
        QDir().mkpath(QFileInfo(target).path());
        if (::link(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) != 0)
            return false;
        ++linked;
    }
    // A tree without a single file counts as a failure, since comparing empty listings would say
    // nothing.
    return linked > 0;
}

bool mirrorTrees(Bench& state)
{
    // Keyed by bare file name, so the mirror relies on names being unique across the library's
    // subfolders; a later file of the same name replaces the earlier one. One source may be linked
    // several times, once for each place the volume shows it.
    QHash<QString, QString> filesByName;
    QDirIterator it(ZRLibraryLocations::sharedLibraryDBDirectory(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo file = it.nextFileInfo();
        if (file.suffix() == QLatin1String("pdf"))
            filesByName.insert(file.fileName(), file.filePath());
    }
    for (const char* folder : {"Collections", "Labels"}) {
        const QString volume = state.mountPoint + QStringLiteral("/Library/") + QString::fromLatin1(folder);
        const QString real = QDir(state.home.path()).filePath(QStringLiteral("mirror/") + QString::fromLatin1(folder));
        if (!mirrorTree(volume, real, filesByName))
            return false;
        state.volumeTrees.append(volume);
        state.linkTrees.append(real);
    }
    return true;
}

// Returns false with a reason in refusal when there is no configuration or driver, or when the
// mount reports an error. The caller treats false as "cannot be measured here", not as a broken
// benchmark.
bool mountVolume(Bench& state)
{
    QFile configuration(ZRLibraryFileSystemTree::defaultConfigurationPath());
    if (!configuration.open(QIODevice::ReadOnly)) {
        state.refusal = QStringLiteral("no node configuration");
        return false;
    }
    state.service = ZRLibraryFileSystemService::serviceWithConfiguration(configuration.readAll(),
        ZRLibraryStoreCoordinator::defaultCoordinator(), QDir(state.home.path()).filePath(QStringLiteral("exports")));
    // Asked before mounting, so a machine without the driver gets a precise reason instead of a
    // general mount error. No file system object exists yet at this point, which is why later code
    // tests the pointer first.
    if (!ZRLibraryFileSystemManager::isFileSystemDriverInstalled()) {
        state.refusal = QStringLiteral("no file-system driver (/dev/fuse or fusermount3 missing)");
        return false;
    }
    state.mountPoint = QDir(state.home.path()).filePath(QStringLiteral("volume"));
    state.volumeFolder = state.mountPoint + QStringLiteral("/Library/All Publications");
    QDir().mkpath(state.mountPoint);
    // The answer to the mount arrives through the listener, possibly on another thread; the mutex
    // guards the flag and the text, and the condition variable wakes the wait below.
    std::mutex lock;
    std::condition_variable changed;
    bool answered = false;
    zr::fuse::FileSystem::Listener listener;
    listener.didMount = [&](const QString&) {
        const std::lock_guard guard(lock);
        answered = true;
        changed.notify_all();
    };
    listener.didFailToMount = [&](const ZRError& error) {
        const std::lock_guard guard(lock);
        state.refusal = error.localizedDescription();
        answered = true;
        changed.notify_all();
    };
    state.fileSystem = std::make_unique<zr::fuse::FileSystem>(state.service, true, listener);
    state.fileSystem->mountAtPath(state.mountPoint, ZRLibraryFileSystemManager::mountOptions());
    std::unique_lock guard(lock);
    // The predicate is checked before sleeping, so an answer given during mountAtPath is not
    // missed, and a spurious wake-up does not end the wait. Without an answer the wait ends after
    // 20 seconds.
    changed.wait_for(guard, std::chrono::seconds(20), [&] { return answered; });
    if (!answered)
        state.refusal = QStringLiteral("no answer from the mount");
    return state.fileSystem->isMounted();
}

// The scratch home comes first, so that the library opens inside it. The mount needs the filled
// library, and the links need the mounted volume.
bool prepare()
{
    Bench& state = bench();
    if (!bench::useScratchHome(state.home) || !bench::openScratchLibraryWithFileFolder(state.home))
        return false;
    if (!fillLibrary(state))
        return false;
    if (!mountVolume(state)) {
        std::printf("The volume could not be mounted here: %s\n", qPrintable(state.refusal));
        // Still true: the benchmarks then run, find nothing mounted and report themselves as
        // skipped. False is kept for a preparation that really failed.
        return true;
    }
    if (!linkFiles(state) || !mirrorTrees(state)) {
        std::fprintf(stderr, "The attached files could not be linked.\n");
        return false;
    }
    return true;
}

// `find` over the trees with every entry's status (-ls), export folders
// pruned; the number of lines it wrote.
int findListing(const QStringList& trees)
{
    QStringList arguments = trees;
    // find reads this as "named like an export folder: do not descend; otherwise: list". As -prune
    // yields true, the part after -o is not run for the export folder, which is thus neither
    // listed nor entered. The mirrors have no such folder but get the same arguments.
    arguments << QStringLiteral("-name") << ZRLibraryFileSystemDirectoryNameExport << QStringLiteral("-prune")
              << QStringLiteral("-o") << QStringLiteral("-ls");
    QProcess find;
    find.start(QStringLiteral("find"), arguments);
    // Two minutes at most; a find that does not start or finish gives -1. The exit code is not
    // looked at, so the line count is what shows an incomplete listing.
    if (!find.waitForFinished(120000))
        return -1;
    return int(find.readAllStandardOutput().count('\n'));
}

// `ls -l` of the folder; the number of lines it wrote.
int longListing(const QString& folder)
{
    QProcess ls;
    ls.start(QStringLiteral("ls"), {QStringLiteral("-l"), folder});
    if (!ls.waitForFinished(60000))
        return -1;
    // ls -l writes a "total" line before the entries, so the folder of 10,000 links gives 10,001
    // lines.
    return int(ls.readAllStandardOutput().count('\n'));
}

void BM_ListVolumeWarm(benchmark::State& state)
{
    const Bench& b = bench();
    if (!b.fileSystem || !b.fileSystem->isMounted()) {
        state.SkipWithError("not mounted");
        return;
    }
    // One listing outside the timed loop, so that the first measured pass already finds the caches
    // filled.
    longListing(b.volumeFolder);
    int lines = 0;
    for (auto _ : state)
        lines = longListing(b.volumeFolder);
    // Shown beside the time so that the volume and the real folder can be seen to list comparable
    // numbers of entries; -1 means the last listing did not finish.
    state.counters["lines"] = lines;
}
BENCHMARK(BM_ListVolumeWarm)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ListVolumeCold(benchmark::State& state)
{
    const Bench& b = bench();
    if (!b.fileSystem || !b.fileSystem->isMounted()) {
        state.SkipWithError("not mounted");
        return;
    }
    int lines = 0;
    for (auto _ : state) {
        // Called before each listing and inside the timed loop, so its own cost counts as well.
        // There is no untimed listing first, unlike in the warm case.
        b.service->databaseDidClose();
        lines = longListing(b.volumeFolder);
    }
    state.counters["lines"] = lines;
}
BENCHMARK(BM_ListVolumeCold)->Unit(benchmark::kMillisecond)->Iterations(5);

// The floor: the same files in a real folder.
void BM_ListRealFolder(benchmark::State& state)
{
    const Bench& b = bench();
    // The links are made only after a successful mount, hence the message about mounting for a
    // folder that is not on the volume.
    if (b.linkFolder.isEmpty()) {
        state.SkipWithError("not mounted");
        return;
    }
    longListing(b.linkFolder);
    int lines = 0;
    for (auto _ : state)
        lines = longListing(b.linkFolder);
    state.counters["lines"] = lines;
}
BENCHMARK(BM_ListRealFolder)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_FindVolumeTreesWarm(benchmark::State& state)
{
    const Bench& b = bench();
    if (b.volumeTrees.isEmpty()) {
        state.SkipWithError("not mounted");
        return;
    }
    // Both trees are listed once untimed, as in BM_ListVolumeWarm; BM_FindRealTrees does the same
    // for the mirrors.
    findListing(b.volumeTrees);
    int lines = 0;
    for (auto _ : state)
        lines = findListing(b.volumeTrees);
    state.counters["lines"] = lines;
}
BENCHMARK(BM_FindVolumeTreesWarm)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_FindVolumeTreesCold(benchmark::State& state)
{
    const Bench& b = bench();
    if (b.volumeTrees.isEmpty()) {
        state.SkipWithError("not mounted");
        return;
    }
    int lines = 0;
    for (auto _ : state) {
        // The same step as in BM_ListVolumeCold, here before a walk over many folders instead of
        // one large one.
        b.service->databaseDidClose();
        lines = findListing(b.volumeTrees);
    }
    state.counters["lines"] = lines;
}
BENCHMARK(BM_FindVolumeTreesCold)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_FindRealTrees(benchmark::State& state)
{
    const Bench& b = bench();
    if (b.linkTrees.isEmpty()) {
        state.SkipWithError("not mounted");
        return;
    }
    findListing(b.linkTrees);
    int lines = 0;
    for (auto _ : state)
        lines = findListing(b.linkTrees);
    state.counters["lines"] = lines;
}
BENCHMARK(BM_FindRealTrees)->Unit(benchmark::kMillisecond)->Iterations(5);

// fio's read bandwidth in bytes a second; 0 when fio did not run.
double fioBandwidth(const QString& file, const QString& pattern, const QString& block, const QString& amount)
{
    QProcess fio;
    // --size is the region of the file that is used, --io_size how much is read in it: 32M in 4k
    // blocks makes 8,192 reads at random places in the 256 MiB. The psync engine issues one read
    // at a time, so the latency of each request counts fully.
    fio.start(QStringLiteral("fio"), {QStringLiteral("--name=volume"), QStringLiteral("--filename=") + file,
                                         QStringLiteral("--rw=") + pattern, QStringLiteral("--bs=") + block,
                                         QStringLiteral("--size=256M"), QStringLiteral("--io_size=") + amount,
                                         QStringLiteral("--ioengine=psync"), QStringLiteral("--output-format=json")});
    if (!fio.waitForFinished(120000))
        return 0;
    // The path is jobs[0].read.bw_bytes. Output that is not JSON, or lacks a step of that path,
    // falls through as empty values and ends as 0.
    const QJsonObject job = QJsonDocument::fromJson(fio.readAllStandardOutput()).object().value(QStringLiteral("jobs")).toArray().first().toObject();
    return job.value(QStringLiteral("read")).toObject().value(QStringLiteral("bw_bytes")).toDouble();
}

// Run by hand after the benchmarks, since fio does its own timing. A large file that was never
// found, as when nothing is mounted, makes it return without printing.
void printFioRatios()
{
    const Bench& b = bench();
    if (b.largeFile.isEmpty())
        return;
    struct Pattern {
        const char* name;
        const char* rw;
        const char* block;
        const char* amount;
        // Ratios here are bandwidths, volume over file, so higher is better and the goals are
        // lower bounds, unlike the time ratios printed in main.
        const char* goal;
    };
    for (const Pattern& pattern : {Pattern {"sequential 1 MiB", "read", "1M", "256M", "at least 0.6"},
             Pattern {"random 4 KiB", "randread", "4k", "32M", "at least 0.3"}}) {
        // Each side read once before it is measured, so both come from the page cache.
        fioBandwidth(b.largeFile, QString::fromLatin1(pattern.rw), QString::fromLatin1(pattern.block), QStringLiteral("256M"));
        fioBandwidth(b.largeVolumeFile, QString::fromLatin1(pattern.rw), QString::fromLatin1(pattern.block), QStringLiteral("256M"));
        const double direct = fioBandwidth(b.largeFile, QString::fromLatin1(pattern.rw),
            QString::fromLatin1(pattern.block), QString::fromLatin1(pattern.amount));
        const double volume = fioBandwidth(b.largeVolumeFile, QString::fromLatin1(pattern.rw),
            QString::fromLatin1(pattern.block), QString::fromLatin1(pattern.amount));
        // Zero marks a failed run, so this test also keeps the division valid. As an example,
        // 6,000 MB/s through the volume and 8,000 MB/s from the file print 0.75.
        if (direct > 0 && volume > 0)
            std::printf("fio %s: volume %.0f MB/s / file %.0f MB/s = %.2f (goal: %s)\n", pattern.name, volume / 1e6,
                direct / 1e6, volume / direct, pattern.goal);
        else
            std::printf("fio %s: fio did not run\n", pattern.name);
    }
}

// Also runs when nothing was mounted: fileSystem is then null, or an object whose mount failed,
// and refusal holds the reason.
void finishBench()
{
    Bench& b = bench();
    if (!b.refusal.isEmpty())
        std::printf("Not measured: the volume could not be mounted here: %s\n", qPrintable(b.refusal));
    // Unmounted while the service still exists, because the file system was created on top of it;
    // the two are then released in that order.
    if (b.fileSystem)
        b.fileSystem->unmount();
    // Gone before the application: the service observes its notifications.
    b.fileSystem.reset();
    b.service.reset();
}

} // namespace

int main(int argc, char** argv)
{
    return bench::runBenchmarks(argc, argv, prepare, [](const RatioReporter& reporter) {
        // The suffix comes from Iterations(5) and has to change along with it. Warm and cold runs
        // are divided by the same real-folder time, so their two ratios can be compared directly.
        reporter.printRatio("BM_ListVolumeWarm/iterations:5", "BM_ListRealFolder/iterations:5", " (goal: at most 2)");
        reporter.printRatio("BM_ListVolumeCold/iterations:5", "BM_ListRealFolder/iterations:5", " (goal: at most 5)");
        reporter.printRatio(
            "BM_FindVolumeTreesWarm/iterations:5", "BM_FindRealTrees/iterations:5", " (Collections and Labels; goal: at most 1.5)");
        reporter.printRatio(
            "BM_FindVolumeTreesCold/iterations:5", "BM_FindRealTrees/iterations:5", " (Collections and Labels; goal: at most 4)");
        // Has to stay before finishBench, as the fio runs still read through the mounted volume.
        printFioRatios();
        finishBench();
    });
}
