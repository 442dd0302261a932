/*
 * Times a full list cycle of the Drive controller over 5,000 entries, next to libcurl fetching the
 * same pages from the same local test service. The controller works asynchronously, so a
 * notification observer ends the event loop in which the benchmark waits. An unmeasured first
 * cycle comes before the request delay is set to zero and timing begins. After the last cycle the
 * result is checked, so that an incomplete list can't pass as a fast one.
 */
#include "bench/BenchMain.h"
#include "bench/CurlBaseline.h"

#include "ZRFoundation/files/ZRNetworkStatusController.h"
#include "ZRFoundation/services/drive/ZRGoogleServicesController.h"
#include "platform/http/ZRFormEncoding.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/secrets/ZRSecretStore.h"
#include "tests/services/drive/DriveTestService.h"

#include <QEventLoop>

namespace {

constexpr int entryCount = 5000;
// Folders count towards the 5,000 entries, leaving 4,950 documents, or 99 in each folder.
constexpr int folderCount = 50;

zr::test::drive::DriveService& service()
{
    static auto* made = [] {
        auto* drive = new zr::test::drive::DriveService;
        drive->pageSize = ZRGoogleServicesController::pageSize;
        for (int f = 0; f < folderCount; ++f)
            drive->files.append(zr::test::drive::DriveService::file(
                QStringLiteral("folder-%1").arg(f), QStringLiteral("Folder %1").arg(f), ZRGoogleDriveFolderMIMEType));
        // Starting at folderCount keeps the total at entryCount. The remainder deals documents out
        // in turn: doc-50 goes to folder-0, doc-99 to folder-49 and doc-100 to folder-0 again.
        for (int i = folderCount; i < entryCount; ++i)
            drive->files.append(zr::test::drive::DriveService::file(QStringLiteral("doc-%1").arg(i),
                QStringLiteral("Document %1").arg(i), ZRGoogleDrivePDFMIMEType,
                {QStringLiteral("folder-%1").arg(i % folderCount)}));
        return drive;
    }();
    return *made;
}

QByteArray listAddress(const QString& q, int from)
{
    QList<QPair<QString, QString>> query = {{QStringLiteral("q"), q},
        {QStringLiteral("pageSize"), QString::number(ZRGoogleServicesController::pageSize)},
        {QStringLiteral("fields"), zr::drive::listFields()}};
    // The token is the offset of the page's first entry. The first page is requested without one.
    if (from > 0)
        query.append({QStringLiteral("pageToken"), QString::number(from)});
    return zr::http::withFormQuery(service().server.url(QStringLiteral("/drive/v3/files")), query).toEncoded();
}

const QList<QByteArray> authorization{"Authorization: Bearer drive-access"};

void BM_CurlFetchesTheSamePages(benchmark::State& state)
{
    QList<QByteArray> listPages;
    // One address per page: with a page size of 1,000 the offsets would be 0, 1000, 2000, 3000 and
    // 4000.
    for (int from = 0; from < entryCount; from += ZRGoogleServicesController::pageSize)
        listPages.append(listAddress(QStringLiteral("trashed = false"), from));
    // Every folder gets a list of its own with a single page, which lets the folders be fetched
    // side by side while the main list is read page after page.
    QList<QList<QByteArray>> folderPages;
    for (int f = 0; f < folderCount; ++f)
        folderPages.append({listAddress(zr::drive::folderContentsQuery(QStringLiteral("folder-%1").arg(f)), 0)});
    for (auto _ : state) {
        benchmark::DoNotOptimize(bench::fetchOneAfterAnother(listPages, authorization));
        benchmark::DoNotOptimize(
            bench::fetchSideBySide(folderPages, ZROAuth2Client::maximumConcurrentTransfers, authorization));
    }
}

void BM_DriveListCycle(benchmark::State& state)
{
    ZROAuth2Configuration configuration;
    configuration.clientID = QStringLiteral("bench-client");
    configuration.clientSecret = QStringLiteral("bench-secret");
    configuration.apiBaseURL = service().server.url(QStringLiteral("/drive/v3/"));
    configuration.tokenURL = service().server.url(QStringLiteral("/token"));
    configuration.tokenService = ZRGooglePlusKeychainAuthItemName;
    const auto client = ZROAuth2Client::create(configuration, QStringLiteral("bench.drive.client"));
    // The same access token as in the baseline's header, set directly so that no sign-in is
    // needed.
    client->setTokens(ZROAuth2Tokens{QStringLiteral("drive-access"), {}, {}});
    const auto controller = ZRGoogleServicesController::make(client, nullptr);
    // The observer holds a reference to this pointer, so one registration serves the set-up loop
    // and every measured loop.
    QEventLoop* running = nullptr;
    const auto token = ZRNotificationCenter::defaultCenter().addObserver(
        &running, ZRGoogleDriveFeedRequestsDidCompleteNotification, {}, [&](const ZRNotification&) {
            if (running)
                running->quit();
        });
    // The cycle of the set-up first, then measured cycles without delay.
    QEventLoop first;
    // Has to be set before exec(); with a null pointer the observer would ignore the completion
    // and the loop would not end.
    running = &first;
    first.exec();
    controller->setRequestDelay(0);
    for (auto _ : state) {
        QEventLoop loop;
        running = &loop;
        // The policy asks for a fresh fetch instead of a cached list. The callback is left empty
        // because the notification marks the end of the cycle.
        controller->documentListWithCachePolicy(
            ZRGoogleServicesController::AlwaysFetch, [](const auto&, const auto&) {});
        loop.exec();
    }
    // The last loop is already destroyed here, so the pointer is cleared before anything else can
    // use it.
    running = nullptr;
    ZRNotificationCenter::defaultCenter().removeObserver(token);
    // The expected 5,000 include the folders. A missing list is treated as empty and fails the
    // check as well.
    if (controller->unfiledDocuments().size() != 0
        || controller->allDocuments().value_or(QList<ZRGoogleDriveEntry>()).size() != entryCount)
        state.SkipWithError("the list cycle did not file every document");
    // Each repetition makes a controller of its own; suspending this one keeps its operations from
    // running into the next benchmark.
    controller->suspendAllOperations();
}

// Three iterations in five repetitions give the name that main looks up, so a change here must be
// repeated there.
BENCHMARK(BM_CurlFetchesTheSamePages)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_DriveListCycle)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return bench::runInterleavedBenchmarks(
        argc, argv,
        [] {
            // Set before any benchmark creates a client, so the tokens stay in memory.
            ZRSecretStore::setDefaultStore(std::make_shared<ZRMemorySecretStore>());
            // Builds the 5,000 entries ahead of the first measurement.
            service();
            return true;
        },
        [](const RatioReporter& reporter) {
            reporter.printRatio("BM_DriveListCycle/iterations:3/repeats:5/real_time_median",
                "BM_CurlFetchesTheSamePages/iterations:3/repeats:5/real_time_median", " (goal: at most 1.5)");
        });
}
