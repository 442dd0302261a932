/*
 * Times one directory listing through the transport's file access controller against a plain
 * directory_iterator pass with an lstat per entry, over the same folder of patch files.
 * makePatches is handed to the shared runner to fill the folder; both arms then look it up through
 * libraryFolder, and neither writes to it. Each arm hands its count back from a worker thread and
 * stops with an error unless it equals patchCount, so a short listing cannot pass for a fast one.
 * The runner's last step prints the ratio of the two medians.
 */
#include "bench/BenchMain.h"

#include "ZRFoundation/sync/transports/ZRSharedLibraryFileAccessController.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <filesystem>
#include <future>
#include <memory>
#include <sys/stat.h>

namespace {

// The most patches a Patches folder keeps before the oldest are pruned.
constexpr int patchCount = 661;

QTemporaryDir* libraryFolder()
{
    // Made on the first call and kept until the program exits, when its destructor removes the
    // folder and the patches in it.
    static QTemporaryDir folder(QDir::currentPath() + QStringLiteral("/sync-listing-XXXXXX"));
    return &folder;
}

bool makePatches()
{
    QTemporaryDir* folder = libraryFolder();
    if (!folder->isValid() || !QDir().mkpath(folder->filePath(QStringLiteral("Patches"))))
        return false;
    const QByteArray content(4096, 'z');
    for (int index = 0; index < patchCount; ++index) {
        // A fresh UUID per file keeps the names distinct; a repeated name would reopen the same
        // file and leave fewer than patchCount entries.
        QFile file(folder->filePath(QStringLiteral("Patches/")
            + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()));
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return false;
    }
    return true;
}

// Both arms run on a worker thread: the transport's blocking forms refuse the
// main thread.
template <class Work> qsizetype offMain(Work work)
{
    // get() waits for the worker, so its start and join are timed too, equally in both arms.
    return std::async(std::launch::async, work).get();
}

void BM_TransportListing(benchmark::State& state)
{
    const auto controller = ZRSharedLibraryFileAccessController::create(libraryFolder()->path());
    for (auto _ : state) {
        const qsizetype count = offMain([&] {
            ZRError error;
            const std::optional<QStringList> names =
                controller->directoryListingAtRemotePathForDownload(QStringLiteral("/Patches"), &error);
            // A failed listing becomes -1, which never equals patchCount, so the check below
            // catches it.
            return names ? names->size() : qsizetype(-1);
        });
        if (count != patchCount)
            return state.SkipWithError("The listing is incomplete");
        benchmark::DoNotOptimize(count);
    }
}
BENCHMARK(BM_TransportListing)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(7)->ReportAggregatesOnly(true);

// The baseline: the names of the folder's files and folders, each entry's
// attributes read as the listing reads them.
void BM_DirectoryIteratorWithStat(benchmark::State& state)
{
    const std::filesystem::path folder =
        std::filesystem::path(QFile::encodeName(libraryFolder()->filePath(QStringLiteral("Patches"))).toStdString());
    for (auto _ : state) {
        const qsizetype count = offMain([&] {
            std::vector<std::string> names;
            for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(folder)) {
                struct stat status {};
                // lstat describes a symbolic link itself, so links are left out whatever they
                // point to.
                if (::lstat(entry.path().c_str(), &status) == 0 && (S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)))
                    names.push_back(entry.path().filename().string());
            }
            return qsizetype(names.size());
        });
        if (count != patchCount)
            return state.SkipWithError("The baseline listing is incomplete");
        benchmark::DoNotOptimize(count);
    }
}
BENCHMARK(BM_DirectoryIteratorWithStat)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    return bench::runInterleavedBenchmarks(argc, argv, makePatches, [](const RatioReporter& reporter) {
        reporter.printRatio("BM_TransportListing/iterations:20/repeats:7_median",
            "BM_DirectoryIteratorWithStat/iterations:20/repeats:7_median", " (goal: at most 3)");
    });
}
