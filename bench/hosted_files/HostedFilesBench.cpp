/*
 * Times 100 uploads and 100 downloads of 1 MiB each against a loopback HTTP server, first with a
 * bare libcurl handle and then with the hosted-files client, and prints the ratio of the two.
 * main() sets up a scratch home, an in-memory secret store, the library stores and the source
 * files before either benchmark runs. Both benchmarks talk to one shared service whose records
 * outlive a run, so what one leaves there affects later refreshes. Each upload adds a hosted URL
 * to a record, and each reading-list request returns every record.
 */
#include "bench/RatioReporter.h"
#include "bench/ScratchLibrary.h"

#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/collections/ZRCollectionTypes.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/publication/ZRPublicationHostedFiles.h"
#include "ZRFoundation/online/client/ZRTomelyOnlineClient.h"
#include "ZRFoundation/online/files/ZRTomelyOnlineHostedFiles.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "platform/http/ZRHTTPClient.h"
#include "platform/operations/ZROperationQueue.h"
#include "platform/secrets/ZRSecretStore.h"
#include "tests/platform/http/LoopbackHTTPServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {

// One iteration moves 100 MiB in each direction, 209,715,200 bytes in total.
constexpr int fileCount = 100;
constexpr qsizetype fileSize = 1024 * 1024;
// The service compares the whole header value with this, while the client is given only the part
// after "Bearer ".
const QByteArray bearer = "Bearer bench-access-token";

QTemporaryDir& scratch()
{
    static QTemporaryDir folder;
    return folder;
}

// main() writes these files once, and both benchmarks upload them.
QString sourcePath(int i)
{
    return scratch().path() + QStringLiteral("/source-%1.pdf").arg(i);
}

// The service: uploads answered with a new hosted URL and listed in the
// copy's record, the reading list answered with every record, every hosted
// URL answered with the same 1 MiB under a name of its own.
class HostingService {
public:
    // The handler is set in the body, when the members that answer() reads have been constructed.
    // It captures this, so the object must stay in place for as long as the server runs.
    HostingService()
    {
        m_server.setHandler([this](const zr::test::RecordedRequest& request) { return answer(request); });
    }
    QString baseURL() const { return m_server.baseAddress(); }
    QString hostedURL(const QString& name) const { return m_server.url(QStringLiteral("/hosted/") + name).toString(); }
    // An existing record with the same uuid is replaced, which also empties its list of files. The
    // lock is needed because answer() reads and changes the same map while requests are served.
    void addRecord(const QString& uuid)
    {
        const std::lock_guard lock(m_mutex);
        m_records.insert(uuid, QJsonObject{{QStringLiteral("public_uuid"), uuid}, {QStringLiteral("_version"), 1},
                                   {QStringLiteral("external_urls"), QJsonArray()},
                                   {QStringLiteral("title"), QStringLiteral("Bench copy %1").arg(uuid)}});
    }
    // The record lists these hosted files as the copy's supplements.
    void listHostedFiles(const QString& uuid, const QStringList& urls)
    {
        const std::lock_guard lock(m_mutex);
        QJsonArray external;
        for (const QString& url : urls)
            external.append(QJsonObject{{QStringLiteral("source_id"), QStringLiteral("com.halvorsek.hosted.supplement")},
                {QStringLiteral("remote_id"), url}});
        m_records[uuid].insert(QStringLiteral("external_urls"), external);
    }
    void removeRecord(const QString& uuid)
    {
        const std::lock_guard lock(m_mutex);
        m_records.remove(uuid);
    }
    // The server keeps what it received: dropped between runs.
    void forgetRequests() { m_server.clearRequests(); }

private:
    // Authorization is checked first and applies to every route, hosted files included. Whatever
    // matches no route gets 404.
    zr::test::RecordedAnswer answer(const zr::test::RecordedRequest& request)
    {
        using zr::test::RecordedAnswer;
        if (request.header("Authorization") != bearer)
            return RecordedAnswer::text(401, "application/json", R"({"error":"invalid_token"})");
        const QByteArray path = request.path();
        // Answered before the lock is taken, since m_bytes never changes, so downloads do not hold
        // up access to the records. "/hosted/" has eight characters: "/hosted/f7" is sent as
        // "f7.pdf".
        if (path.startsWith("/hosted/")) {
            RecordedAnswer file = RecordedAnswer::text(200, "application/pdf", m_bytes);
            file.headers.append({"Content-Disposition", "attachment; filename=\"" + path.mid(8) + ".pdf\""});
            return file;
        }
        const std::lock_guard lock(m_mutex);
        if (request.method == "GET" && path == "/v1/readinglist") {
            QJsonArray all;
            for (const QJsonObject& record : std::as_const(m_records))
                all.append(record);
            return RecordedAnswer::text(200, "application/json", QJsonDocument(all).toJson(QJsonDocument::Compact));
        }
        // "/v1/readinglist/curl-copy/supplemental_files" splits into five parts, the first one
        // empty because of the leading slash, so the uuid is at index 3. An upload to a uuid
        // without a record falls through to 404.
        const QList<QByteArray> parts = path.split('/');
        if (request.method == "POST" && parts.size() == 5 && parts.at(2) == "readinglist" && m_records.contains(QString::fromUtf8(parts.at(3)))) {
            QJsonObject& record = m_records[QString::fromUtf8(parts.at(3))];
            // The counter is never reset, so no two uploads share a URL, even across runs and
            // benchmarks. The "u" names also stay apart from the "f" names the benchmarks
            // download.
            const QString url = hostedURL(QStringLiteral("u%1").arg(++m_uploads));
            QJsonArray external = record.value(QStringLiteral("external_urls")).toArray();
            external.append(QJsonObject{{QStringLiteral("source_id"), QStringLiteral("com.halvorsek.hosted.supplement")},
                {QStringLiteral("remote_id"), url}});
            record.insert(QStringLiteral("external_urls"), external);
            return RecordedAnswer::text(201, "application/json", QJsonDocument(QJsonObject{{QStringLiteral("url"), url}}).toJson());
        }
        return RecordedAnswer::text(404, "application/json", "{}");
    }

    zr::test::LoopbackHTTPServer m_server;
    const QByteArray m_bytes = QByteArray(fileSize, 'h');
    std::mutex m_mutex;
    QHash<QString, QJsonObject> m_records;
    int m_uploads = 0;
};

// Never deleted, so the server keeps answering until the process exits and plays no part in the
// order in which statics are destroyed.
HostingService& service()
{
    static auto* made = new HostingService;
    return *made;
}

// fwrite returns whole items, and libcurl expects bytes, hence the multiplication. After a short
// write the result differs from what libcurl passed in, and it aborts the transfer.
size_t writeToFile(char* bytes, size_t size, size_t count, void* file)
{
    return std::fwrite(bytes, size, count, static_cast<FILE*>(file)) * size;
}

// Reports everything as consumed, so the transfer goes on. Without a write function libcurl would
// print the answers to standard output.
size_t discard(char*, size_t size, size_t count, void*)
{
    return size * count;
}

using PhaseClock = std::chrono::steady_clock;

// A steady clock is used so that changes to the system time cannot distort a phase.
double millisecondsSince(PhaseClock::time_point start)
{
    return std::chrono::duration<double, std::milli>(PhaseClock::now() - start).count();
}

// Each phase's mean time an iteration, so a ratio over the goal shows which
// half of the work it comes from.
void reportPhases(benchmark::State& state, double uploads, double downloads)
{
    // At least 1, so a benchmark that was skipped before its first iteration does not divide by
    // zero. Three iterations with 900 ms of uploads give an upload_ms of 300.
    const auto iterations = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["upload_ms"] = uploads / iterations;
    state.counters["download_ms"] = downloads / iterations;
}

// The baseline: one libcurl handle making the client's requests one after
// another: each upload (one MIME part streamed from the file) and the
// reading-list refresh after it, then each download written with stdio.
void BM_CurlOneAfterAnother(benchmark::State& state)
{
    const QByteArray authorization = "Authorization: " + bearer;
    const QByteArray uploadAddress = (service().baseURL() + QStringLiteral("/v1/readinglist/curl-copy/supplemental_files?mode=uploaded")).toUtf8();
    const QByteArray listAddress = (service().baseURL() + QStringLiteral("/v1/readinglist")).toUtf8();
    // The record must exist before the first upload, which would otherwise get a 404.
    service().addRecord(QStringLiteral("curl-copy"));
    // A single handle serves all requests, which lets libcurl keep its connection open between
    // them.
    CURL* curl = curl_easy_init();
    struct curl_slist* headers = curl_slist_append(nullptr, authorization.constData());
    // As the client does: no "Expect: 100-continue" round trip before a body.
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    int run = 0;
    double uploads = 0;
    double downloads = 0;
    for (auto _ : state) {
        const auto start = PhaseClock::now();
        for (int i = 0; i < fileCount; ++i) {
            curl_mime* mime = curl_mime_init(curl);
            curl_mimepart* part = curl_mime_addpart(mime);
            curl_mime_name(part, "file");
            // Only the path is stored here. The file is opened and read during curl_easy_perform,
            // so that cost is part of the upload time.
            curl_mime_filedata(part, QFile::encodeName(sourcePath(i)).constData());
            curl_mime_type(part, "application/pdf");
            curl_easy_setopt(curl, CURLOPT_URL, uploadAddress.constData());
            curl_easy_setopt(curl, CURLOPT_MIMEPOST, mime);
            // Set again for each upload because the downloads of the previous iteration leave
            // writeToFile in place, now with a null file.
            curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
            curl_easy_perform(curl);
            // The handle must let go of the MIME structure before it is freed.
            curl_easy_setopt(curl, CURLOPT_MIMEPOST, nullptr);
            curl_mime_free(mime);
            // Switches the handle from POST back to GET. The list answer grows with each upload,
            // as the record is kept between iterations and holds 300 URLs after the third.
            curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
            curl_easy_setopt(curl, CURLOPT_URL, listAddress.constData());
            curl_easy_perform(curl);
        }
        uploads += millisecondsSince(start);
        const auto downloadStart = PhaseClock::now();
        for (int i = 0; i < fileCount; ++i) {
            const QByteArray address = service().hostedURL(QStringLiteral("f%1").arg(i)).toUtf8();
            // The run number keeps the names apart, so each iteration creates new files and does
            // not overwrite old ones.
            const QByteArray target = QFile::encodeName(scratch().path() + QStringLiteral("/curl-%1-%2.pdf").arg(run).arg(i));
            FILE* file = std::fopen(target.constData(), "wb");
            curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
            curl_easy_setopt(curl, CURLOPT_URL, address.constData());
            curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeToFile);
            curl_easy_setopt(curl, CURLOPT_WRITEDATA, file);
            curl_easy_perform(curl);
            // Closing writes out what stdio still buffers, so this belongs inside the download
            // phase.
            std::fclose(file);
            curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
        }
        downloads += millisecondsSince(downloadStart);
        state.PauseTiming();
        // One run leaves about 100 MiB of received uploads in the server. Dropping them is not
        // part of the work compared, so the timer is paused.
        service().forgetRequests();
        ++run;
        state.ResumeTiming();
    }
    // libcurl does not copy the header list, so it can be freed only after the last request.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    // The baseline's record lists every file it uploaded: left in the reading
    // list, the client's refreshes would find it as a copy of its own and
    // download all those files besides the requests timed here.
    service().removeRecord(QStringLiteral("curl-copy"));
    reportPhases(state, uploads, downloads);
    state.SetBytesProcessed(state.iterations() * 2 * fileCount * fileSize);
}

// Makes a reading-list publication in the client's own store and the service record that belongs
// to it, tied together by the uuid.
std::shared_ptr<ZRPublication> readingListCopy(const QString& uuid)
{
    const auto coordinator = ZRLibraryStoreCoordinator::nonResidentCoordinator();
    const auto publications = std::dynamic_pointer_cast<ZRPublicationsController>(
        coordinator->controllerOfClass(ZRPublicationsController::controllerClassName));
    const auto collections = std::dynamic_pointer_cast<ZRCollectionsController>(
        coordinator->controllerOfClass(ZRCollectionsController::controllerClassName));
    const auto readingList = collections->tomelyOnlineReadingListDividerCollection();
    auto copy = publications->newPublicationOfType(999, 999, false);
    copy->setTitle(QStringLiteral("Bench copy %1").arg(uuid));
    copy->setTomelyOnlineUUID(uuid);
    copy->setSubsection(*ZRTomelyOnlineClient::subsectionNameForCollection(readingList));
    // The same version as addRecord() gives the record, so the two sides start out in agreement.
    copy->setExtensiblePropertyValue(1, QStringLiteral("online_version"));
    copy->save();
    publications->addPublication(copy, readingList);
    service().addRecord(uuid);
    return copy;
}

// Until nothing is in flight and the client has no request left.
void waitUntilSettled(const std::shared_ptr<ZRTomelyOnlineClient>& client, const std::shared_ptr<ZRTomelyOnlineHostedFiles>& hosted)
{
    do {
        client->httpClient().waitUntilIdle();
        client->refreshQueue()->waitUntilAllOperationsAreFinished();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (!hosted->ongoingHostedOperations().isEmpty());
}

// The same requests through the hosted-files client: its uploads (each with
// the refresh after it) and its downloads into the copies' files.
void BM_HostedFilesClient(benchmark::State& state)
{
    const auto client = ZRTomelyOnlineClient::create(QUrl(service().baseURL()));
    const auto hosted = client ? std::dynamic_pointer_cast<ZRTomelyOnlineHostedFiles>(client->hostedFilesAPI()) : nullptr;
    if (!hosted) {
        state.SkipWithError("no hosted-files client");
        return;
    }
    // Callbacks get a queue of their own because this thread blocks in waitUntilSettled() and runs
    // no event loop.
    client->setCallbackQueue(ZRDispatchQueue::create(QStringLiteral("bench.callbacks")));
    client->setEmail(QStringLiteral("ada@example.org"));
    client->setRefreshToken(QStringLiteral("bench-refresh-token"));
    // "Bearer " has seven characters. What remains is the token, from which the client has to form
    // the same header the service checks for.
    client->setAccessToken(QString::fromUtf8(bearer.mid(7)));
    hosted->setFileHostingPermissions(true, true);
    const auto pdfs = std::dynamic_pointer_cast<ZRPDFsController>(
        ZRLibraryStoreCoordinator::nonResidentCoordinator()->controllerOfClass(ZRPDFsController::controllerClassName));
    int run = 0;
    double uploads = 0;
    double downloads = 0;
    QStringList downloadFolders;
    for (auto _ : state) {
        // Creating the copies and the PDF objects is left out of the timing, as the baseline has
        // no such step.
        state.PauseTiming();
        // New copies for each run, up-0 and down-0 and so on, let the checks below expect exactly
        // fileCount files on each.
        const auto uploading = readingListCopy(QStringLiteral("up-%1").arg(run));
        const auto downloading = readingListCopy(QStringLiteral("down-%1").arg(run));
        QList<std::shared_ptr<ZRPDF>> files;
        for (int i = 0; i < fileCount; ++i) {
            auto file = pdfs->newPDFWithOriginalPath(sourcePath(i), false, true);
            file->setPath(sourcePath(i));
            file->setObject_id(uploading->uuid());
            file->setIs_primary(false);
            file->setMime_type(QStringLiteral("application/pdf"));
            file->save();
            files.append(file);
        }
        state.ResumeTiming();
        const auto start = PhaseClock::now();
        // All uploads are handed over first and waited for together, so the client is free to
        // overlap them, unlike the baseline.
        for (const auto& file : files)
            hosted->uploadHostedFile(file, uploading);
        waitUntilSettled(client, hosted);
        uploads += millisecondsSince(start);
        const auto downloadStart = PhaseClock::now();
        // The same f0 to f99 names that the baseline downloads.
        QStringList downloadedURLs;
        for (int i = 0; i < fileCount; ++i)
            downloadedURLs.append(service().hostedURL(QStringLiteral("f%1").arg(i)));
        for (const QString& url : std::as_const(downloadedURLs))
            hosted->downloadHostedFileForURL(url, downloading, false);
        waitUntilSettled(client, hosted);
        downloads += millisecondsSince(downloadStart);
        state.PauseTiming();
        // The account now holds what the copy downloaded: a record without
        // them would have the next run's refreshes remove all its files,
        // work the curl runs never do.
        service().listHostedFiles(downloading->tomelyOnlineUUID(), downloadedURLs);
        int uploaded = 0;
        for (const auto& file : files)
            uploaded += zr::hostedfiles::hostedURL(*file).isEmpty() ? 0 : 1;
        const auto downloaded = pdfs->allPDFsForPublication(downloading);
        // Three things must hold: every uploaded file got a hosted URL, the download copy has
        // exactly 100 files, and the upload copy still has 100. The last one catches a refresh
        // that brings uploaded files back as additional ones.
        if (uploaded != fileCount || downloaded.size() != fileCount
            || pdfs->allPDFsForPublication(uploading).size() != fileCount)
            state.SkipWithError("not every file went up and came down once");
        // This library has no file folder: the downloads stay in the folders
        // they arrived in. They go once the benchmark ends: a copy whose
        // listed files were missing would fetch them again in later runs.
        for (const auto& file : downloaded)
            if (const QString path = file->full_path(); !path.isEmpty())
                downloadFolders.append(QFileInfo(path).absolutePath());
        service().forgetRequests();
        ++run;
        state.ResumeTiming();
    }
    // Runs after the last iteration, outside the timed loop.
    for (const QString& folder : std::as_const(downloadFolders))
        QDir(folder).removeRecursively();
    reportPhases(state, uploads, downloads);
    state.SetBytesProcessed(state.iterations() * 2 * fileCount * fileSize);
}

// Real time is used because the client's work happens largely on other threads, whose CPU time the
// default measurement leaves out. Benchmarks run in the order they are registered, so the baseline
// comes first.
BENCHMARK(BM_CurlOneAfterAnother)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_HostedFilesClient)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // Declared first, so it is destroyed last, after the application object. The scratch home is
    // put in place before the application and the stores are created.
    QTemporaryDir home;
    if (!bench::useScratchHome(home))
        return 1;
    QCoreApplication application(argc, argv);
    // Keeps the tokens set by the benchmark in memory and out of the user's own secret store. It
    // has to come before the client is created.
    ZRSecretStore::setDefaultStore(std::make_shared<ZRMemorySecretStore>());
    if (!scratch().isValid() || !bench::openScratchLibrary())
        return 1;
    ZRError error;
    if (!ZRLibraryStoreCoordinator::nonResidentCoordinator()->openDatabaseWithError(&error)) {
        std::fprintf(stderr, "No online store: %s\n", qPrintable(error.debugDescription()));
        return 1;
    }
    // As long as the body the service sends for a download, so both phases move the same number of
    // bytes.
    const QByteArray bytes(fileSize, 's');
    for (int i = 0; i < fileCount; ++i) {
        QFile out(sourcePath(i));
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "No source file %d\n", i);
            return 1;
        }
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The names carry the suffixes added by Iterations(3) and UseRealTime(), and must follow any
    // change there. The ratio compares times, so 80% of the throughput is 1 / 0.8 = 1.25.
    reporter.printRatio("BM_HostedFilesClient/iterations:3/real_time", "BM_CurlOneAfterAnother/iterations:3/real_time",
        " (goal: at most 1.25, i.e. at least 80% of curl's throughput)");
    benchmark::Shutdown();
    // Both stores are closed before home goes out of scope and its folder is deleted.
    ZRLibraryStoreCoordinator::nonResidentCoordinator()->closeDatabase();
    ZRLibraryStoreCoordinator::defaultCoordinator()->closeDatabase();
    return 0;
}
