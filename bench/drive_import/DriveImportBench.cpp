/*
 * Times the import of 200 PDF files from a local test Drive service into a scratch library, next
 * to libcurl fetching the same lists and files. One controller and one library link are built
 * during set-up and reused by all repetitions, while the library is emptied before each. The
 * import runs asynchronously, so the benchmark sits in an event loop until notifications have
 * announced all documents. Set-up order matters: scratch home, library and secret store come
 * before the service and the controller that use them.
 */
#include "bench/BenchMain.h"
#include "bench/CurlBaseline.h"
#include "bench/ScratchLibrary.h"

#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/object/ZRModelType.h"
#include "ZRFoundation/services/drive/ZRGoogleDriveLibraryLink.h"
#include "ZRFoundation/services/drive/ZRGoogleServicesController.h"
#include "ZRFoundation/services/drive/bindings/ZRGoogleDriveBindings.h"
#include "platform/http/ZRFormEncoding.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/secrets/ZRSecretStore.h"
#include "tests/services/drive/DriveTestService.h"

#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

namespace {

constexpr int documentCount = 200;
// 200 files of 65,536 bytes make 13,107,200 bytes, the least the baseline must receive.
constexpr qsizetype fileSize = 64 * 1024;
const QString folderIdentifier = QStringLiteral("fold-bench");

// The same identifier names the listed entry, keys its stored bytes and forms its download
// address, so the three stay in step.
QString documentID(int i)
{
    return QStringLiteral("pdf-%1").arg(i);
}

zr::test::drive::DriveService& service()
{
    static auto* made = [] {
        auto* drive = new zr::test::drive::DriveService;
        // The service cuts its pages at the size the requests ask for.
        drive->pageSize = ZRGoogleServicesController::pageSize;
        // The folder is an entry too, so the service lists 201 entries, and the documents name it
        // as their parent.
        drive->files.append(zr::test::drive::DriveService::file(
            folderIdentifier, QStringLiteral("Reading"), ZRGoogleDriveFolderMIMEType));
        for (int i = 0; i < documentCount; ++i) {
            drive->files.append(zr::test::drive::DriveService::file(
                documentID(i), QStringLiteral("Paper %1.pdf").arg(i), ZRGoogleDrivePDFMIMEType, {folderIdentifier}));
            // The identifier in the header makes every file's content different. The filler brings
            // each to exactly fileSize: for pdf-7 the head is 17 bytes and the trailer 6, leaving
            // 65,513 filler bytes.
            const QByteArray head = "%PDF-1.4\n% " + documentID(i).toUtf8() + "\n";
            drive->media.insert(documentID(i), head + QByteArray(fileSize - head.size() - 6, 'p') + "%%EOF\n");
        }
        return drive;
    }();
    return *made;
}

// Shared by the client configuration and the baseline's file addresses, so both sides call the
// same endpoints.
QUrl apiBase()
{
    return service().server.url(QStringLiteral("/drive/v3/"));
}

// Carries no page token and so asks for the first page; it covers a whole list as long as the
// entries fit in one page.
QByteArray listAddress(const QString& q)
{
    return zr::http::withFormQuery(service().server.url(QStringLiteral("/drive/v3/files")),
        {{QStringLiteral("q"), q}, {QStringLiteral("pageSize"), QString::number(ZRGoogleServicesController::pageSize)},
            {QStringLiteral("fields"), zr::drive::listFields()}})
        .toEncoded();
}

// Has to carry the same access token that driveImport() gives the client.
const QList<QByteArray> authorization{"Authorization: Bearer drive-access"};

// The raw baseline: the list, the folder's contents and every file's bytes.
void BM_CurlFetchesTheSameBytes(benchmark::State& state)
{
    // All addresses are built before the timed loop, so that just the transfers are measured.
    const QList<QByteArray> listPages{listAddress(QStringLiteral("trashed = false"))};
    const QList<QByteArray> folderPages{listAddress(zr::drive::folderContentsQuery(folderIdentifier))};
    QList<QByteArray> downloads;
    for (int i = 0; i < documentCount; ++i)
        downloads.append(zr::http::withFormQuery(
            zr::drive::fileURL(apiBase(), documentID(i)), {{QStringLiteral("alt"), QStringLiteral("media")}})
                             .toEncoded());
    qint64 received = 0;
    for (auto _ : state) {
        // Assigned here and added to below, so the total covers one iteration and the check after
        // the loop looks at the last.
        received = bench::fetchOneAfterAnother(listPages, authorization);
        received += bench::fetchSideBySide(folderPages, ZROAuth2Client::maximumConcurrentTransfers, authorization);
        received += bench::fetchSideBySide(downloads, ZROAuth2Client::maximumConcurrentTransfers, authorization);
    }
    if (received < documentCount * fileSize)
        state.SkipWithError("libcurl did not receive every file");
}

struct DriveImport {
    std::shared_ptr<ZRGoogleServicesController> controller;
    std::shared_ptr<ZRGoogleDriveLibraryLink> link;
};

// The controller over the scratch library with the link installed, its first
// list (with the import switched off) done, then without request delay.
DriveImport& driveImport()
{
    static DriveImport* made = [] {
        auto* made = new DriveImport;
        const auto library = ZRLibraryStoreCoordinator::defaultCoordinator();
        // Must be set before the controller is made, or the first cycle could already import
        // documents.
        library->setMetadataBoolValue(false, ZRGoogleSyncGoogleDriveMetadataKey);
        ZROAuth2Configuration configuration;
        configuration.clientID = QStringLiteral("bench-client");
        configuration.clientSecret = QStringLiteral("bench-secret");
        configuration.apiBaseURL = apiBase();
        configuration.tokenURL = service().server.url(QStringLiteral("/token"));
        configuration.tokenService = ZRGooglePlusKeychainAuthItemName;
        const auto client = ZROAuth2Client::create(configuration, QStringLiteral("bench.drive.import"));
        // Setting the access token directly spares the benchmark a sign-in.
        client->setTokens(ZROAuth2Tokens{QStringLiteral("drive-access"), {}, {}});
        QEventLoop first;
        // Registered before the controller exists, so that the end of its first cycle can't be
        // missed.
        const auto token = ZRNotificationCenter::defaultCenter().addObserver(
            &first, ZRGoogleDriveFeedRequestsDidCompleteNotification, {}, [&](const ZRNotification&) { first.quit(); });
        made->controller = ZRGoogleServicesController::make(client, library);
        made->link = ZRGoogleDriveLibraryLink::install(made->controller);
        first.exec();
        // The observer refers to the local event loop and must be gone before that loop is
        // destroyed.
        ZRNotificationCenter::defaultCenter().removeObserver(token);
        made->controller->setRequestDelay(0);
        return made;
    }();
    return *made;
}

qsizetype storedFileRecords()
{
    // Counts the rows in the database itself, as a check independent of the notifications. A
    // failed or empty query counts as 0, which makes the benchmark report an error.
    const auto rows = ZRLibraryStoreCoordinator::defaultCoordinator()->executeQuery(
        QStringLiteral("SELECT COUNT(*) AS n FROM PDF WHERE is_primary = 1"));
    return rows && !rows->isEmpty() ? rows->first().value(QStringLiteral("n")).toLongLong() : 0;
}

void BM_DriveImport(benchmark::State& state)
{
    DriveImport& drive = driveImport();
    const auto library = ZRLibraryStoreCoordinator::defaultCoordinator();
    int added = 0;
    QEventLoop* running = nullptr;
    const auto token = ZRNotificationCenter::defaultCenter().addObserver(&added,
        zr::notificationNameForModelType(ZRModelTypePDF, QStringLiteral("add")), {}, [&](const ZRNotification&) {
            // Quits exactly on the 200th document. The null test covers notifications that arrive
            // while no repetition is waiting.
            if (++added == documentCount && running)
                running->quit();
        });
    bool complete = true;
    for (auto _ : state) {
        state.PauseTiming();
        // Each repetition imports into an empty library, and the downloads
        // of the one before leave the private folder.
        bench::reopenEmptyScratchLibrary();
        for (const QFileInfo& left : QDir(drive.link->privateFolderPath()).entryInfoList(QDir::Files))
            QFile::remove(left.filePath());
        // Set after the library was reopened empty, since this repetition needs the import
        // switched on and the folder selected in it.
        library->setMetadataBoolValue(true, ZRGoogleSyncGoogleDriveMetadataKey);
        library->setMetadataArrayValue(QVariantList{folderIdentifier}, ZRGoogleDriveWhitelistMetadataKey);
        drive.controller->resumeAllOperations();
        // Reset after the clean-up and before the refresh, so that just this repetition's
        // documents are counted.
        added = 0;
        QEventLoop loop;
        running = &loop;
        // A stalled import ends the repetition instead of hanging the run.
        QTimer::singleShot(std::chrono::minutes(2), &loop, &QEventLoop::quit);
        state.ResumeTiming();
        drive.controller->refreshDocumentList();
        // A quit() sent before exec() has no effect. If all documents had already arrived,
        // entering the loop would block until the two-minute timer fires.
        if (added < documentCount)
            loop.exec();
        // Cleared before the loop goes out of scope, so a late notification can't reach a
        // destroyed object.
        running = nullptr;
        state.PauseTiming();
        // Checked with the clock stopped. A repetition cut short by the timer, say with 150 of 200
        // files, turns this false for good.
        complete = complete && storedFileRecords() == documentCount;
        state.ResumeTiming();
    }
    ZRNotificationCenter::defaultCenter().removeObserver(token);
    if (!complete)
        state.SkipWithError("the cycle did not import every document with its file");
}

// Five repetitions of one iteration call the function five times, and the ratio in main uses the
// median of those runs.
BENCHMARK(BM_CurlFetchesTheSameBytes)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_DriveImport)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // Static, so the set-up lambda below can use it without a capture.
    static QTemporaryDir home;
    if (!bench::useScratchHome(home))
        return 1;
    return bench::runInterleavedBenchmarks(
        argc, argv,
        [] {
            if (!bench::entityModelFound() || !bench::openScratchLibraryWithFileFolder(home))
                return false;
            // Replaced before driveImport() creates the client, so the bench tokens are kept in
            // memory.
            ZRSecretStore::setDefaultStore(std::make_shared<ZRMemorySecretStore>());
            // Building the service and running the first list here keeps both out of the measured
            // time.
            service();
            driveImport();
            return true;
        },
        [](const RatioReporter& reporter) {
            reporter.printRatio("BM_DriveImport/iterations:1/repeats:5/real_time_median",
                "BM_CurlFetchesTheSameBytes/iterations:1/repeats:5/real_time_median", " (goal: at most 1.5)");
        });
}
