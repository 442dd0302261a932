#include "bench/BenchMain.h"
#include "bench/CurlBaseline.h"
#include "bench/ImportBench.h"
#include "bench/ScratchLibrary.h"

#include "ZRFoundation/import/ZRZoteroAPIClient.h"
#include "ZRFoundation/import/core/ZRImportController.h"
#include "ZRFoundation/import/oauth/ZRLoopbackOAuthBrowser.h"
#include "ZRFoundation/import/zotero/ZRImporterZotero.h"
#include "platform/secrets/ZRSecretStore.h"
#include "tests/import/zotero/ZoteroTestService.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QTemporaryDir>

namespace {

constexpr int itemCount = 1000;
constexpr int fileCount = 300;
constexpr qsizetype fileSize = 200 * 1024;

zr::test::zotero::ZoteroService& service()
{
    static auto* made = [] {
        auto* zotero = new zr::test::zotero::ZoteroService;
        const QByteArray pdf = "%PDF-1.4\n" + QByteArray(fileSize - 9, 'p');
        for (int i = 0; i < itemCount; ++i) {
            const QByteArray key = "ITEM" + QByteArray::number(i);
            zotero->entries.append({key, {}, {}, {}});
            zotero->bibtex.insert(key,
                "@article{k" + QByteArray::number(i) + ", title={Benchmark Paper " + QByteArray::number(i)
                    + "}, author={Author, A. and Writer, B.}, journal={Journal}, year={2020}, doi={10.9999/bench."
                    + QByteArray::number(i) + "}}");
            if (i < fileCount) {
                const QByteArray file = "FILE" + QByteArray::number(i);
                zotero->entries.append({file, "application/pdf", key, "paper-" + QByteArray::number(i) + ".pdf"});
                zotero->files.insert(file, pdf);
            }
        }
        return zotero;
    }();
    return *made;
}

// Every address the import fetches, in its order: the pages, then each
// page's items and files.
QList<QByteArray> libraryAddresses()
{
    QList<QByteArray> addresses;
    const QString base = service().server.baseAddress();
    const qsizetype total = service().entries.size();
    for (qsizetype start = 0; start < total; start += 3) {
        addresses.append(QStringLiteral("%1/users/4711/items?key=APIKEY&content=json&format=atom&limit=3&start=%2")
                             .arg(base)
                             .arg(start)
                             .toUtf8());
        for (qsizetype i = start; i < std::min<qsizetype>(start + 3, total); ++i) {
            const auto& entry = service().entries[i];
            addresses.append(entry.contentType.isEmpty()
                    ? QStringLiteral("%1/users/4711/items?&itemKey=%2&key=APIKEY&format=bibtex")
                          .arg(base, QString::fromLatin1(entry.key))
                          .toUtf8()
                    : QStringLiteral("%1/users/4711/items/%2/file?key=APIKEY")
                          .arg(base, QString::fromLatin1(entry.key))
                          .toUtf8());
        }
    }
    return addresses;
}

// The old baseline: one libcurl handle fetching the same addresses one after another.
void BM_CurlFetchesOneAfterAnother(benchmark::State& state)
{
    const QList<QByteArray> addresses = libraryAddresses();
    for (auto _ : state)
        benchmark::DoNotOptimize(bench::fetchOneAfterAnother(addresses));
}

// The baseline: a libcurl multi handle fetching the same addresses with as
// many transfers at once as the import's client sends requests.
void BM_CurlFetchesSideBySide(benchmark::State& state)
{
    const QList<QByteArray> addresses = libraryAddresses();
    const int parallelism = int(ZRZoteroAPIClient::create(QUrl(), QString(), QString())
            ->urlRequestQueue()
            ->maxConcurrentOperationCount());
    for (auto _ : state)
        benchmark::DoNotOptimize(bench::fetchSideBySide(addresses, parallelism));
    state.counters["transfers at once"] = parallelism;
}

// The import: sign-in through the loopback browser, the listing, every
// publication and file record stored, each repetition into an empty library.
void BM_ZoteroImport(benchmark::State& state)
{
    if (!bench::reopenEmptyScratchLibrary())
        return state.SkipWithError("The scratch library could not be emptied");
    const auto controller = ZRPluginController::create<ZRImportController>();
    controller->setPersistentLibraryStoreCoordinator(ZRLibraryStoreCoordinator::defaultCoordinator());
    const auto zotero = std::dynamic_pointer_cast<ZRImporterZotero>(
        controller->pluginWithIdentifier(ZRImporterZotero::importerIdentifier));
    ZRZoteroConfiguration configuration;
    configuration.consumerKey = QStringLiteral("0123456789abcdef0123");
    configuration.consumerSecret = QStringLiteral("fedcba9876543210fedc");
    configuration.webBaseURL = configuration.apiBaseURL = service().server.url(QStringLiteral("/"));
    configuration.callbackURL = QUrl(QStringLiteral("http://127.0.0.1/zotero/callback"));
    zotero->setConfiguration(configuration);
    for (auto _ : state) {
        QEventLoop loop;
        zotero->importFileURLs({}, std::make_shared<bench::FinishObserver>(loop));
        loop.exec();
    }
    if (!zotero->lastErrors().isEmpty())
        return state.SkipWithError(qPrintable(zotero->lastErrors().first().debugDescription()));
    const qsizetype written
        = bench::filesInLibraryFolder([](const QFileInfo& file) { return file.suffix() == QLatin1String("pdf"); });
    if (written != fileCount)
        state.SkipWithError("The files were not all written into the library folder");
}

BENCHMARK(BM_CurlFetchesOneAfterAnother)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();
BENCHMARK(BM_CurlFetchesSideBySide)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();
BENCHMARK(BM_ZoteroImport)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    static QTemporaryDir home;
    if (!bench::useScratchHome(home))
        return 1;
    return bench::runInterleavedBenchmarks(
        argc, argv,
        [] {
            if (!bench::entityModelFound() || !bench::openScratchLibraryWithFileFolder(home))
                return false;
            ZRClock::setShared(std::make_shared<zr::test::zotero::NoWaitClock>());
            ZRSecretStore::setDefaultStore(std::make_shared<ZRMemorySecretStore>());
            zr::test::oauth::followAuthorisationPagesInBackground();
            service();
            return true;
        },
        [](const RatioReporter& reporter) {
            reporter.printRatio("BM_ZoteroImport/iterations:1/repeats:5/real_time_median",
                "BM_CurlFetchesSideBySide/iterations:1/repeats:5/real_time_median", " (goal: at most 1.5)");
            reporter.printRatio("BM_ZoteroImport/iterations:1/repeats:5/real_time_median",
                "BM_CurlFetchesOneAfterAnother/iterations:1/repeats:5/real_time_median", " (old baseline)");
        });
}
