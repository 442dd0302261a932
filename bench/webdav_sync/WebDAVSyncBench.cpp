// 10,000 changed rows of one library reaching another through a WebDAV
// server over TLS, against the transfer and the merge alone, in one run.
//
// Each iteration starts lighttpd (WebDAV, TLS with a certificate made by
// `openssl req`, Basic authentication) on 127.0.0.1 over a fresh folder and
// makes two libraries of one global id (processes of sync_e2e_library with
// their own homes, the certificate pinned), both synced once while empty;
// then the first gains 10,000 publications. Ours, timed: the first library's
// sync run and the second's, a process each. The baseline, timed: `curl -T`
// of the very patch the first library's run sent (that run untimed) to the
// same server, and the second library merging that patch file alone (a
// process of sync_e2e_library with no transport). Both end with the second
// library holding all rows, which is checked.
//
// Then a listing: PROPFIND depth 1 of a folder of 661 patches, served over
// TLS by our library file server (to a paired peer: Basic credentials and
// its client certificate) and by lighttpd (Basic credentials) over the same
// folder, by four keep-alive connections at once from libcurl, for a bounded
// time each. wrk would be the usual load tool but cannot present a client
// certificate, which our server requires of a peer; it measures lighttpd
// alone beside our client for comparison when it is installed.
#include "ZRFoundation/sync/peers/ZRLibraryPeerHTTPConnection.h"
#include "ZRFoundation/sync/peers/ZRPeerPermissionsManager.h"
#include "platform/httpserver/ZRHTTPServer.h"
#include "platform/httpserver/ZRTLSIdentity.h"
#include "platform/secrets/ZRSecretStore.h"
#include "bench/BenchMain.h"
#include "bench/SyncLibraryProcesses.h"
#include "tests/sync/e2e/PairedPeerStandIn.h"
#include "tests/sync/WebDAVShareFixture.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>

#include <curl/curl.h>

namespace {

const QString user = QStringLiteral("bench");
const QString password = QStringLiteral("bench password");

struct TwoLibraries {
    zr::test::sync::WebDAVShare share;
    QString certificate;
    QProcessEnvironment environment;
    QString a;
    QString b;
};

bool prepare(const QTemporaryDir& root, TwoLibraries& libraries)
{
    const QString work = root.filePath(QStringLiteral("server"));
    if (!libraries.share.start(root.filePath(QStringLiteral("share")), work, {true, user, password}))
        return false;
    libraries.certificate = QDir(work).filePath(QStringLiteral("server.pem"));
    libraries.environment.insert(QStringLiteral("TOMELY_SYNC_E2E_DAV_USER"), user);
    libraries.environment.insert(QStringLiteral("TOMELY_SYNC_E2E_DAV_PASSWORD"), password);
    libraries.environment.insert(QStringLiteral("TOMELY_SYNC_E2E_DAV_CERTIFICATE"), libraries.certificate);
    libraries.a = root.filePath(QStringLiteral("A"));
    libraries.b = root.filePath(QStringLiteral("B"));
    const QString globalID = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString remote = libraries.share.url();
    for (const QString& home : {libraries.a, libraries.b})
        if (bench::runSyncLibrary(home, remote, {QStringLiteral("create"), globalID}, libraries.environment) != 0
            || bench::runSyncLibrary(home, remote, {QStringLiteral("sync")}, libraries.environment) != 0)
            return false;
    return bench::runSyncLibrary(
               libraries.a, remote, {QStringLiteral("sql"), bench::syncInsertRows()}, libraries.environment)
        == 0;
}

bool serverPresent()
{
    if (zr::test::sync::WebDAVShare::tlsAvailable() && !QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty())
        return bench::syncTestProgramPresent();
    std::fprintf(stderr, "lighttpd with mod_openssl and mod_webdav, openssl and curl are needed\n");
    return false;
}

void BM_WebDAVSync(benchmark::State& state)
{
    for (auto _ : state) {
        QTemporaryDir root(QDir::currentPath() + QStringLiteral("/webdav-sync-XXXXXX"));
        TwoLibraries libraries;
        if (!prepare(root, libraries))
            return state.SkipWithError("the server or the libraries were not made");
        double seconds = 0;
        if (const char* failure
            = bench::timeSyncOfTwo(libraries.a, libraries.b, libraries.share.url(), libraries.environment, &seconds))
            return state.SkipWithError(failure);
        state.SetIterationTime(seconds);
    }
}

void BM_CurlPutAndMergeAlone(benchmark::State& state)
{
    for (auto _ : state) {
        QTemporaryDir root(QDir::currentPath() + QStringLiteral("/webdav-sync-XXXXXX"));
        TwoLibraries libraries;
        if (!prepare(root, libraries))
            return state.SkipWithError("the server or the libraries were not made");
        const QString remote = libraries.share.url();
        const QString patches = QDir(libraries.share.folder()).filePath(QStringLiteral("Patches"));
        const QStringList before = QDir(patches).entryList(QDir::Files, QDir::Name);
        if (bench::runSyncLibrary(libraries.a, remote, {QStringLiteral("sync")}, libraries.environment) != 0)
            return state.SkipWithError("the first library's sync failed");
        const QStringList made = bench::newFilesIn(patches, before);
        if (made.size() != 1)
            return state.SkipWithError("the sync did not send one patch");
        // The patch as it came from the server, where a sync would read it.
        const QString patch = root.filePath(QFileInfo(made.first()).fileName());
        if (!QFile::copy(made.first(), patch))
            return state.SkipWithError("the patch could not be copied");
        QElapsedTimer timer;
        timer.start();
        QProcess curl;
        curl.start(QStringLiteral("curl"), {QStringLiteral("-sSf"), QStringLiteral("--cacert"), libraries.certificate,
                                               QStringLiteral("-u"), user + QLatin1Char(':') + password,
                                               QStringLiteral("-T"), patch, remote + QStringLiteral("copy-") + QFileInfo(patch).fileName()});
        const bool sent = curl.waitForFinished(120000) && curl.exitStatus() == QProcess::NormalExit && curl.exitCode() == 0;
        const bool merged = sent
            && bench::runSyncLibrary(libraries.b, remote, {QStringLiteral("merge"), patch}, libraries.environment) == 0;
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        if (!sent)
            return state.SkipWithError(qPrintable(QStringLiteral("curl -T failed: ") + QString::fromUtf8(curl.readAllStandardError())));
        if (!merged)
            return state.SkipWithError("the merge failed");
        if (QFileInfo(QDir(libraries.share.folder()).filePath(QStringLiteral("copy-") + QFileInfo(patch).fileName())).size()
            != QFileInfo(patch).size())
            return state.SkipWithError("the server holds another size than curl sent");
        if (bench::syncPublicationCount(bench::syncLibraryDatabase(libraries.b)) != bench::syncChangedRows())
            return state.SkipWithError("the merge left another count");
        state.SetIterationTime(seconds);
    }
}

// --- The listing of 661 patches

constexpr int listedPatches = 661;
const QString peerName = QStringLiteral("_tomely3-sync._tcp___BENCH-PEER");
const QString peerPassword = QStringLiteral("0F5E7D0C-6B1A-4C3D-9E8F-112233445566");

// Both servers over one folder of patches, made once for the program.
struct ListingServers {
    QTemporaryDir root{QDir::currentPath() + QStringLiteral("/webdav-listing-XXXXXX")};
    QString library;
    std::shared_ptr<zr::test::sync::PairedPeerStandIn> delegate = std::make_shared<zr::test::sync::PairedPeerStandIn>(peerName);
    std::unique_ptr<ZRLibraryPeerHTTPConnection> connection;
    std::unique_ptr<ZRHTTPServer> ours;
    zr::test::sync::WebDAVShare lighttpd;
    QString ourAuthority;
    QString peerCertificate;
    QString peerKey;
    QString lighttpdAuthority;
    QString error;

    ListingServers()
    {
        library = root.filePath(QStringLiteral("Library.tomely3"));
        QDir().mkpath(library + QStringLiteral("/Patches"));
        for (int each = 0; each < listedPatches; ++each) {
            QFile patch(library + QStringLiteral("/Patches/") + QUuid::createUuid().toString(QUuid::WithoutBraces));
            patch.open(QIODevice::WriteOnly);
            patch.write(QByteArray(2000 + each, 'p'));
        }
        ZRError failure;
        const auto server = ZRTLSIdentity::loadOrCreate(root.filePath(QStringLiteral("server")), QStringLiteral("server"), &failure);
        const auto peer = ZRTLSIdentity::loadOrCreate(root.filePath(QStringLiteral("peer")), QStringLiteral("peer"), &failure);
        if (!server || !peer || !delegate->permissions->addAccount(peerName, peerPassword, &failure)
            || !delegate->permissions->setPinnedCertificate(peerName, peer->certificateDER(), &failure)) {
            error = QStringLiteral("the identities or the pairing were not made: ") + failure.localizedDescription();
            return;
        }
        const auto write = [this](const QString& name, const QByteArray& bytes) {
            QFile file(root.filePath(name));
            file.open(QIODevice::WriteOnly);
            file.write(bytes);
            return file.fileName();
        };
        ourAuthority = write(QStringLiteral("server.pem"), server->certificatePEM);
        peerCertificate = write(QStringLiteral("peer.pem"), peer->certificatePEM);
        peerKey = write(QStringLiteral("peer.key"), peer->privateKeyPEM);
        connection = std::make_unique<ZRLibraryPeerHTTPConnection>(delegate, library);
        ours = std::make_unique<ZRHTTPServer>([this](const ZRHTTPServerRequest& request) { return connection->respond(request); },
            server->certificatePEM, server->privateKeyPEM);
        if (!ours->start(0, &failure, QStringLiteral("127.0.0.1"))) {
            error = QStringLiteral("our server did not start: ") + failure.localizedDescription();
            return;
        }
        if (!lighttpd.start(library, root.filePath(QStringLiteral("lighttpd")), {true, peerName, peerPassword})) {
            error = QStringLiteral("lighttpd did not start");
            return;
        }
        lighttpdAuthority = root.filePath(QStringLiteral("lighttpd/server.pem"));
    }
};

ListingServers& listingServers()
{
    static ListingServers servers;
    return servers;
}

size_t keepBody(char* bytes, size_t size, size_t count, void* body)
{
    static_cast<QByteArray*>(body)->append(bytes, qsizetype(size * count));
    return size * count;
}

// One keep-alive connection's PROPFIND requests to one of the servers.
class ListingClient {
public:
    explicit ListingClient(bool toOurs)
    {
        ListingServers& servers = listingServers();
        m_curl = curl_easy_init();
        m_headers = curl_slist_append(nullptr, "Depth: 1");
        const quint16 port = toOurs ? servers.ours->port() : servers.lighttpd.port();
        // Our certificate names the computer, not an address.
        m_url = QStringLiteral("https://%1:%2/Patches/").arg(toOurs ? QStringLiteral("server") : QStringLiteral("127.0.0.1")).arg(port).toUtf8();
        m_resolve = curl_slist_append(nullptr, QStringLiteral("server:%1:127.0.0.1").arg(port).toUtf8().constData());
        m_credentials = (peerName + QLatin1Char(':') + peerPassword).toUtf8();
        m_authority = (toOurs ? servers.ourAuthority : servers.lighttpdAuthority).toUtf8();
        m_certificate = servers.peerCertificate.toUtf8();
        m_key = servers.peerKey.toUtf8();
        curl_easy_setopt(m_curl, CURLOPT_URL, m_url.constData());
        curl_easy_setopt(m_curl, CURLOPT_CUSTOMREQUEST, "PROPFIND");
        curl_easy_setopt(m_curl, CURLOPT_HTTPHEADER, m_headers);
        curl_easy_setopt(m_curl, CURLOPT_RESOLVE, m_resolve);
        curl_easy_setopt(m_curl, CURLOPT_USERPWD, m_credentials.constData());
        curl_easy_setopt(m_curl, CURLOPT_CAINFO, m_authority.constData());
        if (toOurs) {
            curl_easy_setopt(m_curl, CURLOPT_SSLCERT, m_certificate.constData());
            curl_easy_setopt(m_curl, CURLOPT_SSLKEY, m_key.constData());
        }
        curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, keepBody);
        curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, &m_body);
    }
    ~ListingClient()
    {
        curl_easy_cleanup(m_curl);
        curl_slist_free_all(m_headers);
        curl_slist_free_all(m_resolve);
    }
    // The status of one listing, its body kept.
    long list()
    {
        m_body.clear();
        long status = 0;
        if (curl_easy_perform(m_curl) == CURLE_OK)
            curl_easy_getinfo(m_curl, CURLINFO_RESPONSE_CODE, &status);
        return status;
    }
    const QByteArray& body() const { return m_body; }

private:
    CURL* m_curl = nullptr;
    struct curl_slist* m_headers = nullptr;
    struct curl_slist* m_resolve = nullptr;
    QByteArray m_url;
    QByteArray m_credentials;
    QByteArray m_authority;
    QByteArray m_certificate;
    QByteArray m_key;
    QByteArray m_body;
};

int listedEntries(const QByteArray& body)
{
    static const QRegularExpression href(QStringLiteral("<(\\w+:)?href>[^<]*/Patches/[0-9a-fA-F-]{36}</(\\w+:)?href>"));
    return int(QString::fromUtf8(body).count(href));
}

void listingBenchmark(benchmark::State& state, bool toOurs)
{
    if (!listingServers().error.isEmpty())
        return state.SkipWithError(qPrintable(listingServers().error));
    ListingClient client(toOurs);
    // The first answer is checked: every patch listed.
    if (client.list() != 207 || listedEntries(client.body()) != listedPatches)
        return state.SkipWithError(qPrintable(QStringLiteral("the listing lacks patches (%1 of %2)")
                .arg(listedEntries(client.body()))
                .arg(listedPatches)));
    for (auto _ : state)
        if (client.list() != 207)
            return state.SkipWithError("a listing failed");
    state.SetItemsProcessed(state.iterations());
}

void BM_OurServerListing(benchmark::State& state)
{
    listingBenchmark(state, true);
}

void BM_LighttpdListing(benchmark::State& state)
{
    listingBenchmark(state, false);
}

BENCHMARK(BM_WebDAVSync)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_CurlPutAndMergeAlone)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_OurServerListing)->Unit(benchmark::kMillisecond)->Threads(4)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_LighttpdListing)->Unit(benchmark::kMillisecond)->Threads(4)->UseRealTime()->MinTime(3.0);

// wrk's own figure for lighttpd's listing, four connections for three
// seconds, beside the one our client measures.
void wrkOnLighttpd()
{
    const QString wrk = QStandardPaths::findExecutable(QStringLiteral("wrk"));
    ListingServers& servers = listingServers();
    if (wrk.isEmpty() || !servers.error.isEmpty())
        return;
    QFile script(servers.root.filePath(QStringLiteral("propfind.lua")));
    script.open(QIODevice::WriteOnly);
    script.write(QStringLiteral("wrk.method = \"PROPFIND\"\nwrk.headers[\"Depth\"] = \"1\"\n"
                                "wrk.headers[\"Authorization\"] = \"Basic %1\"\n")
                     .arg(QString::fromLatin1((peerName + QLatin1Char(':') + peerPassword).toUtf8().toBase64()))
                     .toUtf8());
    script.close();
    QProcess run;
    run.start(wrk, {QStringLiteral("-t2"), QStringLiteral("-c4"), QStringLiteral("-d3s"), QStringLiteral("-s"), script.fileName(),
                       QStringLiteral("https://127.0.0.1:%1/Patches/").arg(servers.lighttpd.port())});
    run.waitForFinished(60000);
    for (const QByteArray& line : run.readAllStandardOutput().split('\n'))
        if (line.contains("Requests/sec") || line.contains("Non-2xx"))
            std::printf("wrk on lighttpd's listing: %s\n", line.trimmed().constData());
}

} // namespace

int main(int argc, char** argv)
{
    return bench::runBenchmarks(argc, argv, serverPresent, [](const RatioReporter& reporter) {
        reporter.printRatio("BM_WebDAVSync/iterations:3/manual_time", "BM_CurlPutAndMergeAlone/iterations:3/manual_time",
            " (goal: at most 1.5)");
        // Time per listing, ours over lighttpd's: 2 is half its requests per second.
        reporter.printRatio("BM_OurServerListing/min_time:3.000/real_time/threads:4",
            "BM_LighttpdListing/min_time:3.000/real_time/threads:4",
            " (goal: at most 2, at least half of lighttpd's requests per second)");
        wrkOnLighttpd();
    });
}
