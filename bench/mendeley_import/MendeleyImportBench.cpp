/*
 * Times the import of a whole Mendeley library from a test service in this process, against
 * libcurl fetching the same addresses. service() fills the service once with documents, folders,
 * files and annotations, and libraryChains() works out from the same constants which requests an
 * import of them takes. Two baselines fetch those addresses, one strictly in turn and one with
 * several transfers at once. The import benchmark runs the real importer into a scratch library
 * and then counts the files that arrived. main() must set up the scratch home, the library and the
 * sign-in before the benchmarks run, and prints the import's ratio to each baseline.
 */
#include "bench/BenchMain.h"
#include "bench/CurlBaseline.h"
#include "bench/ImportBench.h"
#include "bench/ScratchLibrary.h"

#include "ZRFoundation/import/core/ZRImportController.h"
#include "ZRFoundation/import/mendeley/ZRImporterMendeley.h"
#include "ZRFoundation/import/oauth/ZRLoopbackOAuthBrowser.h"
#include "ZRFoundation/import/oauth/ZROAuth2Client.h"
#include "platform/secrets/ZRSecretStore.h"
#include "tests/import/mendeley/MendeleyTestService.h"
#include "tests/import/oauth/OAuthTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QTemporaryDir>

namespace {

// The counts depend on each other: the first fileCount documents carry a file, the annotations go
// to those same documents, and documentCount / folderCount = 100 documents lie in each folder.
constexpr int documentCount = 2000;
constexpr int folderCount = 20;
constexpr int fileCount = 300;
constexpr int annotationCount = 1000;
// 204,800 bytes. BM_MendeleyImport recognises the imported files by exactly this size.
constexpr qsizetype fileSize = 200 * 1024;

QString documentID(int i)
{
    return QStringLiteral("doc-%1").arg(i);
}

// Built on the first call, which main() makes while preparing, so the filling is not timed. The
// object is never deleted and so stays valid until the process ends.
zr::test::mendeley::MendeleyService& service()
{
    static auto* made = [] {
        auto* mendeley = new zr::test::mendeley::MendeleyService;
        // Must agree with the limit=50 written into the queries of libraryChains(), or the
        // baselines would fetch other pages than the import.
        mendeley->pageSize = 50;
        // The header line is 9 bytes long, so the filler brings the total to exactly fileSize.
        const QByteArray pdf = "%PDF-1.4\n" + QByteArray(fileSize - 9, 'p');
        for (int i = 0; i < documentCount; ++i) {
            QJsonObject document{{QStringLiteral("id"), documentID(i)},
                {QStringLiteral("type"), QStringLiteral("journal")},
                {QStringLiteral("title"), QStringLiteral("Benchmark Paper %1").arg(i)},
                {QStringLiteral("year"), 2000 + i % 20},
                {QStringLiteral("source"), QStringLiteral("Journal %1").arg(i % 40)},
                {QStringLiteral("identifiers"),
                    QJsonObject{{QStringLiteral("doi"), QStringLiteral("10.9999/bench.%1").arg(i)}}},
                {QStringLiteral("authors"),
                    QJsonArray{QJsonObject{{QStringLiteral("first_name"), QStringLiteral("Ann")},
                                   {QStringLiteral("last_name"), QStringLiteral("Author%1").arg(i % 100)}},
                        QJsonObject{{QStringLiteral("first_name"), QStringLiteral("Bo")},
                            {QStringLiteral("last_name"), QStringLiteral("Writer%1").arg(i % 50)}}}},
                {QStringLiteral("tags"), QJsonArray{QStringLiteral("tag%1").arg(i % 10)}},
                {QStringLiteral("keywords"), QJsonArray{QStringLiteral("keyword%1").arg(i % 30)}},
                {QStringLiteral("file_attached"), i < fileCount}};
            mendeley->documents.append(document);
            // Document 45 goes into folder-5, and so on round the 20 folders.
            mendeley->folderMembers[QStringLiteral("folder-%1").arg(i % folderCount)].append(documentID(i));
            if (i < fileCount) {
                const QString file = QStringLiteral("file-%1").arg(i);
                mendeley->files.insert(documentID(i),
                    QJsonArray{QJsonObject{{QStringLiteral("id"), file}, {QStringLiteral("document_id"), documentID(i)},
                        {QStringLiteral("mime_type"), QStringLiteral("application/pdf")}}});
                mendeley->fileData.insert(file, pdf);
            }
        }
        for (int a = 0; a < annotationCount; ++a) {
            // Annotation 7 is a highlight on page 3 of doc-7, from y = 30 to y = 38.
            const int page = 1 + a % 5;
            const QJsonObject position{{QStringLiteral("page"), page},
                {QStringLiteral("top_left"), QJsonObject{{QStringLiteral("x"), 10}, {QStringLiteral("y"), 10 * page}}},
                {QStringLiteral("bottom_right"),
                    QJsonObject{{QStringLiteral("x"), 200}, {QStringLiteral("y"), 10 * page + 8}}}};
            // The remainder starts again at doc-0 with annotation 300, so documents 0 to 99 get
            // four annotations and 100 to 299 get three.
            mendeley->annotations[documentID(a % fileCount)].append(QJsonObject{
                {QStringLiteral("type"), a % 2 ? QStringLiteral("highlight") : QStringLiteral("sticky_note")},
                {QStringLiteral("text"), QStringLiteral("Annotation %1").arg(a)},
                {QStringLiteral("positions"), QJsonArray{position}}});
        }
        for (int f = 0; f < folderCount; ++f)
            mendeley->folders.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("folder-%1").arg(f)},
                {QStringLiteral("name"), QStringLiteral("Folder %1").arg(f)}});
        return mendeley;
    }();
    return *made;
}

// Every page and file the import fetches, as chains of addresses fetched one
// after another: the pages of each list (with the markers of its "next"
// links: a page is known only once the one before it has come), and each
// file's list before the file.
QList<QList<QByteArray>> libraryChains()
{
    // With the present counts this gives 323 chains with 701 addresses: 40 pages of documents, 300
    // file lists with 300 files, 20 pages of annotations, one of folders and 40 of folder members.
    QList<QList<QByteArray>> chains;
    const QString base = service().server.baseAddress();
    const int pageSize = service().pageSize;
    const auto pages = [&](const QString& path, const QString& query, qsizetype count) {
        QList<QByteArray> chain;
        // The first page has no marker and is asked for even when count is 0. For 2,000 documents
        // the markers run up to 1950; a count that is an exact multiple of the page size adds no
        // empty page at the end.
        for (qsizetype marker = 0; marker == 0 || marker < count; marker += pageSize)
            chain.append(
                (base + path + u'?' + query + (marker ? QStringLiteral("&marker=%1").arg(marker) : QString()))
                    .toUtf8());
        return chain;
    };
    chains.append(pages(QStringLiteral("/documents"), QStringLiteral("view=all&limit=50"), documentCount));
    // A count of 1 gives a single list page, and the file is appended to that same chain, so its
    // transfer cannot start before the list has come.
    for (int i = 0; i < fileCount; ++i)
        chains.append(pages(QStringLiteral("/files"), QStringLiteral("document_id=%1&limit=50").arg(documentID(i)), 1)
            << (base + QStringLiteral("/files/file-%1").arg(i)).toUtf8());
    chains.append(pages(QStringLiteral("/annotations"), QStringLiteral("limit=50"), annotationCount));
    chains.append(pages(QStringLiteral("/folders"), QStringLiteral("limit=50"), folderCount));
    for (int f = 0; f < folderCount; ++f)
        chains.append(pages(QStringLiteral("/folders/folder-%1/documents").arg(f), QStringLiteral("limit=50"),
            documentCount / folderCount));
    return chains;
}

// Sent by both baselines. Their chains hold no sign-in requests, so the cost of signing in falls
// on the import alone.
const QList<QByteArray> authorization{"Authorization: Bearer mendeley-access"};

// The old baseline: one libcurl handle fetching the same addresses one after another.
void BM_CurlFetchesOneAfterAnother(benchmark::State& state)
{
    // Joining the chains end to end keeps their inner order, so a file still comes after its list.
    QList<QByteArray> addresses;
    for (const QList<QByteArray>& chain : libraryChains())
        addresses.append(chain);
    for (auto _ : state)
        benchmark::DoNotOptimize(bench::fetchOneAfterAnother(addresses, authorization));
}

// The baseline: a libcurl multi handle fetching the same chains with as many
// transfers at once as the import's client runs.
void BM_CurlFetchesSideBySide(benchmark::State& state)
{
    // Built before the loop, so putting the addresses together is not timed.
    const QList<QList<QByteArray>> chains = libraryChains();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            bench::fetchSideBySide(chains, ZROAuth2Client::maximumConcurrentTransfers, authorization));
    state.counters["transfers at once"] = ZROAuth2Client::maximumConcurrentTransfers;
}

void BM_MendeleyImport(benchmark::State& state)
{
    // Controller, importer and configuration are set up outside the loop; the timed part is the
    // import itself.
    const auto controller = ZRPluginController::create<ZRImportController>();
    controller->setPersistentLibraryStoreCoordinator(ZRLibraryStoreCoordinator::defaultCoordinator());
    const auto mendeley = std::dynamic_pointer_cast<ZRImporterMendeley>(
        controller->pluginWithIdentifier(ZRImporterMendeley::importerIdentifier));
    ZROAuth2Configuration configuration;
    configuration.clientID = QStringLiteral("1234");
    configuration.clientSecret = QStringLiteral("dummysecret0000");
    // All the addresses the client calls lead to the local test service, so the import and the
    // baselines talk to the same server.
    configuration.authorizationURL = service().server.url(QStringLiteral("/oauth/authorize"));
    configuration.tokenURL = service().server.url(QStringLiteral("/oauth/token"));
    configuration.apiBaseURL = service().server.url(QStringLiteral("/"));
    configuration.redirectURL = QUrl(QStringLiteral("http://127.0.0.1/mendeley/callback"));
    mendeley->setConfiguration(configuration);
    for (auto _ : state) {
        // The import reports its end through the observer, which is given this loop. exec() blocks
        // until the loop is quit, so the time covers the whole import and not just its start. The
        // list of file URLs is empty because the library comes from the service.
        QEventLoop loop;
        mendeley->importFileURLs({}, std::make_shared<bench::FinishObserver>(loop));
        loop.exec();
    }
    if (!mendeley->lastErrors().isEmpty())
        return state.SkipWithError(qPrintable(mendeley->lastErrors().first().debugDescription()));
    // Checks the result on disk, since an import that reports no error but leaves files out would
    // look faster than it is. Files of another size in the folder are not counted.
    const qsizetype written
        = bench::filesInLibraryFolder([](const QFileInfo& file) { return file.size() == fileSize; });
    if (written != fileCount)
        state.SkipWithError(qPrintable(
            QStringLiteral("%1 of the %2 files were written into the library folder").arg(written).arg(fileCount)));
}

BENCHMARK(BM_CurlFetchesOneAfterAnother)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_CurlFetchesSideBySide)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
// One iteration, because a second would run into a library that already holds these documents.
// Real time is used since much of the work is waiting for transfers.
BENCHMARK(BM_MendeleyImport)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // Static, so the preparing lambda can use it without capturing it.
    static QTemporaryDir home;
    // Has to come first: the library opened during preparation lies in this home.
    if (!bench::useScratchHome(home))
        return 1;
    return bench::runBenchmarks(
        argc, argv,
        [] {
            if (!bench::entityModelFound() || !bench::openScratchLibraryWithFileFolder(home))
                return false;
            // Secrets are kept by this store in place of the default one, so a run does not leave
            // its tokens among the user's own.
            ZRSecretStore::setDefaultStore(std::make_shared<ZRMemorySecretStore>());
            // Follows the authorisation pages in place of a person at a browser; without it the
            // import would wait for a sign-in that nobody completes.
            zr::test::oauth::followAuthorisationPagesInBackground();
            // Called for its effect alone: it fills the service now, not inside the first
            // benchmark.
            service();
            return true;
        },
        [](const RatioReporter& reporter) {
            reporter.printRatio("BM_MendeleyImport/iterations:1/real_time",
                "BM_CurlFetchesSideBySide/iterations:1/real_time", " (goal: at most 1.5)");
            reporter.printRatio("BM_MendeleyImport/iterations:1/real_time",
                "BM_CurlFetchesOneAfterAnother/iterations:1/real_time", " (old baseline)");
        });
}
