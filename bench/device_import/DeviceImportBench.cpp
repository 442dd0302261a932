// Importing a mobile device's library: 5,000 publications read from the
// device file, checked for duplicates and stored, then the device's
// collections and annotations, next to the publications controller storing
// the same 5,000 temporary publications in one transaction.

#include "ZRFoundation/import/device/ZRDevice.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "bench/BenchCoordinator.h"
#include "bench/BenchMain.h"
#include "bench/RawInserts.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>

namespace {

constexpr int publicationCount = 5000;
const QString libraryID = QStringLiteral("BENCH-LIBRARY");

using bench::scratch;

QString devicePath()
{
    return QDir(scratch().path()).filePath(QStringLiteral("device.db"));
}

// The device file, written once by the tests' fixture script. Its sync
// events name another library, so every publication is a candidate.
bool makeDeviceFile()
{
    const QString script = QFileInfo(QStringLiteral(__FILE__))
                               .dir()
                               .absoluteFilePath(QStringLiteral("../../tests/import/device/make-device-library.sh"));
    QProcess process;
    process.start(QStringLiteral("/bin/sh"),
        {script, devicePath(), QString::number(publicationCount), QStringLiteral("ANOTHER-LIBRARY")});
    if (!process.waitForFinished(300000) || process.exitCode() != 0) {
        std::fprintf(stderr, "The device file could not be written: %s\n", process.readAllStandardError().constData());
        return false;
    }
    return true;
}

std::shared_ptr<bench::BenchCoordinator> freshLibrary()
{
    static std::atomic<int> next{0};
    return bench::BenchCoordinator::library(
        QDir(scratch().path()).filePath(QStringLiteral("library-%1.db").arg(next++)));
}

qint64 publicationsIn(const std::shared_ptr<bench::BenchCoordinator>& library)
{
    const auto rows = library->executeQuery(
        QStringLiteral("SELECT COUNT(*) AS n FROM Publication WHERE type >= 0 AND title LIKE 'Device study %'"));
    return rows && !rows->isEmpty() ? rows->first().value(QStringLiteral("n")).toLongLong() : -1;
}

void BM_DeviceImport(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        const auto library = freshLibrary();
        state.ResumeTiming();
        ZRDevice device(nullptr, library, libraryID);
        if (!device.openDeviceLibraryAtPath(devicePath()) || !device.import()) {
            state.SkipWithError("the device import failed");
            return;
        }
        state.PauseTiming();
        if (publicationsIn(library) != publicationCount)
            state.SkipWithError("the device import did not store every publication");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * publicationCount);
}
BENCHMARK(BM_DeviceImport)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

// The temporary publications the device import makes, with the same links.
QList<std::shared_ptr<ZRPublication>> temporaryPublications()
{
    ZRDevice device(nullptr, freshLibrary(), libraryID);
    const auto coordinator = device.openDeviceLibraryAtPath(devicePath());
    QList<std::shared_ptr<ZRPublication>> made;
    if (!coordinator)
        return made;
    const ZRiOSRecord::List candidates = coordinator->selectRecordsForSQL(
        QStringLiteral("SELECT Publication.* FROM Publication WHERE type < 100 AND uuid LIKE 'DEV-PUB-_____' "
                       "ORDER BY created_at ASC"));
    for (const std::shared_ptr<ZRiOSRecord>& candidate : candidates) {
        candidate->setDetails(device.publicationDetailsForiOSPublication(*candidate));
        if (const auto bundle = device.bundlePublicationForiOSPublication(*candidate)) {
            candidate->setBundlePublication(bundle);
            candidate->setBundleDetails(device.publicationDetailsForiOSPublication(*bundle));
        }
        candidate->setOrderedAuthors(device.orderedAuthorsForiOSPublication(*candidate));
        candidate->setAuthors(device.authorsForiOSPublication(*candidate));
        made.append(ZRDevice::newTemporaryPublicationFromiOSPublication(*candidate));
    }
    return made;
}

void BM_LibraryImport(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        const auto library = freshLibrary();
        const auto drafts = temporaryPublications();
        const auto publications = std::dynamic_pointer_cast<ZRPublicationsController>(
            library->controllerOfClass(ZRPublicationsController::controllerClassName));
        state.ResumeTiming();
        library->immediateWriteTransaction([&] {
            for (const auto& draft : drafts)
                publications->addPublicationToLibrary(draft);
            return true;
        });
        state.PauseTiming();
        if (publicationsIn(library) != publicationCount)
            state.SkipWithError("the library import did not store every publication");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * publicationCount);
}
BENCHMARK(BM_LibraryImport)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    return bench::runBenchmarks(
        argc, argv, [] { return bench::entityModelFound() && makeDeviceFile(); },
        [](const RatioReporter& reporter) {
            reporter.printRatio("BM_DeviceImport/iterations:1/repeats:3_median",
                "BM_LibraryImport/iterations:1/repeats:3_median", " (goal <= 1.5)");
        });
}
