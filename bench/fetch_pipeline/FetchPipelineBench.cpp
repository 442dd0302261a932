// The fetch service with its real fetchers against plain libcurl: 200
// publications with a DOI, 50 of them with a PDF address, completed from a
// loopback CrossRef and publisher whose every answer is held 20 ms. Each
// repetition starts from fresh publications, so every look-up and download
// really happens; their making is not timed. The PDFs are written to the
// library's file folder and attached in our arm; libcurl only receives them.

#include "bench/BenchMain.h"
#include "bench/CurlBaseline.h"
#include "bench/RatioReporter.h"
#include "bench/ScratchLibrary.h"

#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/fetch/core/ZRDataFetcherController.h"
#include "ZRFoundation/fetch/core/ZRURLRequestThrottler.h"
#include "ZRFoundation/fetch/fetchers/ZRDataFetcherCrossRef.h"
#include "ZRFoundation/fetch/fetchers/ZRDataFetcherPDF.h"
#include "ZRFoundation/fetch/parsers/ZRWebParserController.h"
#include "ZRFoundation/fetch/service/ZRFetchService.h"
#include "ZRFoundation/files/ZRNetworkStatusController.h"
#include "ZRFoundation/files/crossref/ZRCrossRefOperation.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "ZRFoundation/storage/store/ZRPersistentQueueEventStoreCoordinator.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/operations/ZRManualReachability.h"
#include "platform/operations/ZROperationQueue.h"
#include "tests/platform/http/LoopbackHTTPServer.h"
#include "tests/support/TextPDF.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int publicationCount = 200;
constexpr int pdfCount = 50;
constexpr qsizetype pdfSize = 5 * 1024 * 1024;
constexpr std::chrono::milliseconds answerDelay{20};
const QString recordDOI = QStringLiteral("10.5555/jpex.2010.12.3.101");

QString benchDOI(int index)
{
    return QStringLiteral("10.5555/plume.%1").arg(index);
}

// A one-page PDF with a line of text, made 5 MB by an object nothing names.
QByteArray largePDF()
{
    const QByteArray content = "BT /F1 12 Tf 72 700 Td (Currents of the jet plume) Tj ET";
    return zr::test::handMadePDF({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Count 1 /Kids [3 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
        " /Resources << /Font << /F1 5 0 R >> >> >>",
        zr::test::handMadeStream({}, content),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        zr::test::handMadeStream({}, QByteArray(pdfSize - 2048, 'p')),
    });
}

// CrossRef answers the fixture's record under the DOI asked for; the
// publisher answers every PDF address with the large PDF.
zr::test::LoopbackHTTPServer& server()
{
    static zr::test::LoopbackHTTPServer* made = [] {
        auto* loopback = new zr::test::LoopbackHTTPServer;
        QFile file(QStringLiteral(TOMELY_SOURCE_DIR "/tests/fixtures/import/crossref/journal-article.xml"));
        const QByteArray record = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        const QByteArray pdf = largePDF();
        loopback->setHandler([record, pdf](const zr::test::RecordedRequest& request) {
            zr::test::RecordedAnswer answer;
            if (request.path() == "/openurl/") {
                const QUrlQuery query(QUrl::fromEncoded(request.target).query(QUrl::FullyEncoded));
                const QString doi = query.queryItemValue(QStringLiteral("id"), QUrl::FullyDecoded).mid(4);
                answer = zr::test::RecordedAnswer::text(
                    200, "text/xml", QByteArray(record).replace(recordDOI.toUtf8(), doi.toUtf8()));
            } else if (request.path().startsWith("/files/")) {
                answer = zr::test::RecordedAnswer::text(200, "application/pdf", pdf);
            } else {
                answer = zr::test::RecordedAnswer::text(404, "text/plain", "not found");
            }
            answer.headDelay = answerDelay;
            return answer;
        });
        return loopback;
    }();
    return *made;
}

QString pdfAddress(int index)
{
    return server().url(QStringLiteral("/files/plume-%1.pdf").arg(index)).toString();
}

// The fresh publications of one repetition, stored.
std::vector<std::shared_ptr<ZRPublication>> freshPublications()
{
    const auto coordinator = ZRLibraryStoreCoordinator::defaultCoordinator();
    std::vector<std::shared_ptr<ZRPublication>> made;
    made.reserve(publicationCount);
    for (int i = 0; i < publicationCount; ++i) {
        auto publication = ZRManagedObject::newObject<ZRPublication>(coordinator);
        publication->setType(400);
        publication->setSubtype(400);
        publication->setTitle(QStringLiteral("Currents of the jet plume, part %1").arg(i));
        publication->setDoi(benchDOI(i));
        if (i % (publicationCount / pdfCount) == 0)
            publication->setPDFURL(pdfAddress(i));
        if (!publication->save())
            return {};
        made.push_back(std::move(publication));
    }
    return made;
}

bool queuesIdle(const ZRDataFetcherController& fetchers)
{
    for (const auto& plugin : fetchers.allPlugins()) {
        if (plugin->operationQueue()->operationCount() > 0)
            return false;
    }
    return true;
}

// Whether the publications came out complete: matched by CrossRef, and the
// ones with a PDF address holding their PDF.
bool complete(const std::vector<std::shared_ptr<ZRPublication>>& publications)
{
    // Asked of the store: the files are attached on the downloads' threads.
    const auto files = std::dynamic_pointer_cast<ZRPDFsController>(
        ZRLibraryStoreCoordinator::defaultCoordinator()->controllerOfClass(ZRPDFsController::controllerClassName));
    if (!files)
        return false;
    int pdfs = 0;
    for (const auto& publication : publications) {
        if (!publication->matched())
            return false;
        const auto file = files->primaryPDFForPublication(publication);
        if (file && file->mime_type() == QLatin1String("application/pdf"))
            ++pdfs;
    }
    return pdfs == pdfCount;
}

void BM_FetchService(benchmark::State& state)
{
    const auto fetchers = ZRPluginController::create<ZRDataFetcherController>(
        QList<ZRDataFetcherController::FetcherRegistration>{
            {QStringLiteral("ZRDataFetcherCrossRef"), ZRExternalIDSourceCrossrefFetcher,
             ZRDataFetcherController::maker<ZRDataFetcherCrossRef>()},
            {QStringLiteral("ZRDataFetcherPDF"), ZRExternalIDSourcePDF,
             ZRDataFetcherController::maker<ZRDataFetcherPDF>()}});
    const auto parsers = ZRPluginController::create<ZRWebParserController>();
    const auto service = ZRFetchService::create(fetchers, parsers);
    for (auto _ : state) {
        state.PauseTiming();
        const auto publications = freshPublications();
        if (publications.empty()) {
            state.SkipWithError("the publications could not be stored");
            break;
        }
        state.ResumeTiming();
        for (const auto& publication : publications)
            service->handlePublication(publication, {zr::fetch::webPageFetcherID});
        // The downloads report and attach through the main loop, which
        // sleeps until it has work: the end is looked for when a publication
        // finishes and every 5 ms, never in a spin that would take the main
        // thread and the service's queue from the pipeline.
        const auto handling = [&] {
            for (const auto& publication : publications) {
                if (service->isHandlingPublication(publication.get()))
                    return true;
            }
            return !queuesIdle(*fetchers);
        };
        bool lookAgain = true;
        ZRNotificationCenter& center = ZRNotificationCenter::defaultCenter();
        const auto finished = center.addObserver(&lookAgain, ZRTomelyFetchServiceDidFinishNotification, {},
            [&lookAgain](const ZRNotification&) { lookAgain = true; });
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&lookAgain] { lookAgain = true; });
        tick.start(5);
        QElapsedTimer bound;
        bound.start();
        while (bound.elapsed() < 600000) {
            if (lookAgain) {
                lookAgain = false;
                if (!handling())
                    break;
            }
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        tick.stop();
        center.removeObserver(finished);
        QCoreApplication::processEvents();
        state.PauseTiming();
        if (!complete(publications)) {
            state.SkipWithError("not every publication was completed");
            break;
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * publicationCount);
}

// libcurl making the same requests: the CrossRef look-ups one after another
// beside the PDF downloads one after another.
void BM_RawCurl(benchmark::State& state)
{
    QList<QByteArray> lookups;
    QList<QByteArray> downloads;
    for (int i = 0; i < publicationCount; ++i) {
        lookups.append(ZRCrossRefOperation::singleDOIAddress(benchDOI(i)).toEncoded());
        if (i % (publicationCount / pdfCount) == 0)
            downloads.append(QUrl(pdfAddress(i)).toEncoded());
    }
    const qint64 expected = qint64(pdfCount) * largePDF().size();
    for (auto _ : state) {
        const qint64 received = bench::fetchSideBySide(QList<QList<QByteArray>>{lookups, downloads}, 2);
        if (received < expected) {
            state.SkipWithError("the loopback server did not answer every request");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * publicationCount);
}

BENCHMARK(BM_RawCurl)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_FetchService)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home;
    if (!bench::useScratchHome(home))
        return 1;
    return bench::runBenchmarks(
        argc, argv,
        [&home] {
            if (!bench::entityModelFound() || !bench::openScratchLibraryWithFileFolder(home))
                return false;
            // The downloads land here before they are filed, as a user's do.
            QDir().mkpath(ZRLibraryLocations::downloadDirectory());
            const QString events = QDir(home.path()).filePath(QStringLiteral("QueueEvents.queuedb"));
            ZRPersistentQueueEventStoreCoordinator::setDatabasePathProvider([events] { return events; });
            ZRPersistentQueueEventStoreCoordinator::resetDefaultCoordinator();
            ZRNetworkStatusController::sharedNetworkStatusController()->setReachability(
                std::make_shared<ZRManualReachability>(ZRReachabilityStatus::Reachable));
            for (const char* name : {"TOMELY_CROSSREF_HOST", "TOMELY_PUBLISHER_TEST_HOST"})
                qputenv(name, server().baseAddress().toUtf8());
            ZRURLRequestThrottler::shared().registerDelay(0, QStringLiteral("127.0.0.1"));
            return true;
        },
        [](const RatioReporter& reporter) {
            reporter.printRatio("BM_FetchService/iterations:3/real_time", "BM_RawCurl/iterations:3/real_time",
                " (goal: at most 1.3)");
        });
}
