// proposed_paths: the relative, not unique, proposed path of 100,000 in-memory
// file records with their publications under the default naming syntaxes,
// Windows mode off and on, next to plain QString appends of the same values
// in the same run.

#include "ZRFoundation/files/library/ZRFileController.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "ZRFoundation/storage/library/ZRSimpleLibraryStoreCoordinator.h"
#include "bench/BenchMain.h"
#include "platform/defaults/ZRUserDefaults.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int RecordCount = 100'000;

// One publication with its file, plus copies of the texts the baseline joins, so that the baseline
// reads no model objects.
struct Record {
    std::shared_ptr<ZRPublication> publication;
    std::shared_ptr<ZRPDF> file;
    // The values the syntaxes insert, for the baseline.
    QString classification;
    QString author;
    QString year;
    QString title;
};

// Members are destroyed from the last to the first, so the records, the controller and the store
// are gone before the temporary folder is removed. Keep folder at the top.
struct Library {
    QTemporaryDir folder;
    std::shared_ptr<ZRSimpleLibraryStoreCoordinator> store;
    std::shared_ptr<ZRFileController> controller;
    std::vector<Record> records;
};

// Made on the first call, not at program start, and shared by prepare and both benchmarks.
Library& library()
{
    static Library made;
    return made;
}

// Builds the whole data set once, outside the timed loops. The defaults file and the library
// folder are pointed into the temporary folder first, so that the store and the controller are
// created with those settings in place. False means the folder or the database couldn't be made.
bool prepare()
{
    Library& bench = library();
    if (!bench.folder.isValid())
        return false;
    const QDir root(bench.folder.path());
    ZRUserDefaults::setStandardUserDefaultsPath(root.filePath(QStringLiteral("defaults.plist")));
    QDir().mkpath(root.filePath(QStringLiteral("Library.tomely3")));
    ZRLibraryLocations::setSharedLibraryDBDirectoryPreference(root.filePath(QStringLiteral("Library.tomely3")));
    QDir().mkpath(root.filePath(QStringLiteral("database")));
    bench.store = ZRSimpleLibraryStoreCoordinator::create(nullptr, root.filePath(QStringLiteral("database/Database.tomelydb")));
    ZRError error;
    if (!bench.store->openDatabaseWithError(&error)) {
        std::fprintf(stderr, "The library could not be opened: %s\n", qPrintable(error.debugDescription()));
        return false;
    }
    bench.controller = ZROperationQueueController::create<ZRFileController>();
    bench.controller->setLibraryStore(bench.store);
    // These settings are written to the store's metadata, so the database has to be open by now.
    bench.store->setMetadataBoolValue(true, ZROrganizeBySubdirectoriesKey);
    bench.store->setMetadataBoolValue(true, ZRRenameFilesKey);

    const QStringList surnames{QStringLiteral("Smith"), QStringLiteral("Müller"), QStringLiteral("García Márquez"),
        QStringLiteral("O'Neil"), QStringLiteral("Nakamura")};
    bench.records.reserve(RecordCount);
    for (int i = 0; i < RecordCount; ++i) {
        Record record;
        record.publication = ZRManagedObject::newObject<ZRPublication>();
        record.publication->setType(400);
        record.publication->setSubtype(400);
        // The colon is a character that Windows forbids in file names, so each title has something
        // for the Windows mode to act on. The number makes each title different.
        record.title = QStringLiteral("On the Shape of Things, Part %1: Results and Discussion").arg(i);
        record.publication->setTitle(record.title);
        // Years run from 1950 to 2019 and surnames repeat every five records: record 71 is by
        // Müller in 1951.
        record.year = QString::number(1950 + i % 70);
        record.publication->setYear(record.year);
        record.author = surnames.at(i % surnames.size());
        record.publication->setTempAuthorArray({QVariantMap{{QStringLiteral("lastName"), record.author}}});
        record.classification = QStringLiteral("Articles");
        record.file = ZRManagedObject::newObject<ZRPDF>();
        // Only a text: no such file is created, and the record stays in memory.
        record.file->setOriginal_path(QStringLiteral("/home/user/Downloads/paper%1.pdf").arg(i));
        record.file->setIs_primary(true);
        bench.records.push_back(std::move(record));
    }
    return true;
}

void BM_ProposedPaths(benchmark::State& state)
{
    Library& bench = library();
    // The argument 0 or 1 switches the mode before the loop, so writing the setting isn't timed.
    bench.store->setMetadataBoolValue(state.range(0) != 0, ZRUseWindowsFilepathsKey);
    qsizetype characters = 0;
    for (auto _ : state) {
        // Reset for each pass, so the counter shows the characters of one pass and not the sum of
        // three.
        characters = 0;
        // The publication is passed along because prepare never links it to the file record.
        for (const Record& record : bench.records)
            characters += bench.controller->proposedPathForPDF(*record.file, record.publication.get(), false, true, false)
                              .size();
        benchmark::DoNotOptimize(characters);
    }
    state.counters["characters"] = double(characters);
}
BENCHMARK(BM_ProposedPaths)->ArgName("windows")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// The floor: the same values joined with plain appends.
void BM_PlainAppends(benchmark::State& state)
{
    const Library& bench = library();
    // Read once before the loop, so the baseline times appends and not the lookup of the folder.
    const QString folder = bench.controller->libraryFolderPath();
    qsizetype characters = 0;
    for (auto _ : state) {
        characters = 0;
        for (const Record& record : bench.records) {
            QString path;
            path += folder;
            path += record.classification + QLatin1Char('/') + record.author + QLatin1Char('/');
            // Record 71 gives "Articles/Müller/Müller 1951 - On the Shape of Things, Part 71:
            // Results and Discussion.pdf" after the folder.
            path += record.author + QLatin1Char(' ') + record.year + QStringLiteral(" - ") + record.title;
            path += QStringLiteral(".pdf");
            // The folder is appended as part of the work but not counted, so this counter covers
            // relative paths, as the one of BM_ProposedPaths does.
            characters += path.size() - folder.size();
        }
        benchmark::DoNotOptimize(characters);
    }
    state.counters["characters"] = double(characters);
}
BENCHMARK(BM_PlainAppends)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    return bench::runBenchmarks(argc, argv, prepare, [](const RatioReporter& reporter) {
        // The names carry the argument and the iteration count, so they must follow any change to
        // the registrations above. Both modes are held against the same baseline.
        for (const char* mode : {"BM_ProposedPaths/windows:0/iterations:3", "BM_ProposedPaths/windows:1/iterations:3"}) {
            // 1000 ms for 100,000 records comes to 10 microseconds a path.
            std::printf("%s: %.0f ms for %d records (goal: under 1000)\n", mode, reporter.time(mode), RecordCount);
            reporter.printRatio(mode, "BM_PlainAppends/iterations:3", " (goal: at most 5)");
        }
    });
}
