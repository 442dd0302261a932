/*
 * Checks the HTTP client from outside: a test prepares answers on a LoopbackHTTPServer, sends a
 * request, then compares the result with what the server logged. Redirects, credentials, cookies,
 * time and size bounds, cancellation and downloads are covered this way. Rules that need other
 * hosts or https are asked of the client's functions directly. Slow answers are built from small
 * chunks with pauses, so that stopping early shows in the elapsed time. The cookie jar is shared
 * by the whole process, so tests that inspect it empty it before and after.
 */
#include "platform/http/ZRHTTPClient.h"
#include "platform/http/ZRHTTPCookieJar.h"

#include "tests/platform/http/LoopbackHTTPServer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <thread>

using zr::test::LoopbackHTTPServer;
using zr::test::RecordedAnswer;
using namespace std::chrono_literals;

namespace {

// Writes down what a transfer tells, in order.
class Journal : public ZRHTTPTransferObserver {
public:
    // Notes the path alone, as the server's port differs from run to run.
    void willRedirect(const QUrl& to) override { events.append(QStringLiteral("redirect ") + to.path()); }
    // Returning false asks the client to stop before the body.
    bool didReceiveResponse(const ZRHTTPResponse& response) override
    {
        events.append(QStringLiteral("response %1").arg(response.statusCode()));
        return !stopAtHeaders;
    }
    bool didReceiveData(const char*, qsizetype length) override
    {
        bytes += length;
        return true;
    }
    bool stopAtHeaders = false;
    QStringList events;
    qsizetype bytes = 0;
};

// A file that cannot be opened reads as empty, so comparing with non-empty text also fails when
// the file is missing.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(ZRHTTPClient, AnAnswerBringsItsStatusHeadersAndBody)
{
    LoopbackHTTPServer server;
    RecordedAnswer answer = RecordedAnswer::text(404, "Text/HTML; charset=ISO-8859-1", "<p>gone</p>");
    server.setAnswer("/missing", answer);

    const ZRHTTPResult result = zr::http::send(ZRHTTPRequest(server.url(QStringLiteral("/missing?x=1"))));

    // A 404 is an answer like any other: no error, but a response that is not successful.
    ASSERT_TRUE(result.error.isNull()) << result.error.debugDescription().toStdString();
    ASSERT_TRUE(result.hasResponse);
    EXPECT_EQ(result.response.statusCode(), 404);
    EXPECT_FALSE(result.response.isSuccessful());
    // The media type is expected in lower case, while the charset keeps the spelling the server
    // used.
    EXPECT_EQ(result.response.mimeType(), QStringLiteral("text/html"));
    EXPECT_EQ(result.response.textEncodingName(), QStringLiteral("ISO-8859-1"));
    // "<p>gone</p>" is 3 + 4 + 4 = 11 bytes.
    EXPECT_EQ(result.response.expectedContentLength(), 11);
    EXPECT_EQ(result.data, QByteArray("<p>gone</p>"));
    EXPECT_EQ(server.requests().value(0).target, QByteArray("/missing?x=1"));
}

// A thread's requests to one server go over one kept-alive connection; a
// request that fails does not spoil the connection for the next one, and
// another thread has a connection of its own.
TEST(ZRHTTPClient, RequestsOfAThreadReuseItsConnection)
{
    LoopbackHTTPServer server;
    server.setAnswer("/one", RecordedAnswer::text(200, "text/plain", "one"));
    const auto fetch = [&server](const char* path) {
        return zr::http::send(ZRHTTPRequest(server.url(QString::fromLatin1(path)))).response.statusCode();
    };
    // A new thread starts without a connection, so one left over from another test on the main
    // thread cannot disturb the comparison.
    std::thread([&] {
        EXPECT_EQ(fetch("/one"), 200);
        EXPECT_EQ(fetch("/missing"), 404);
        EXPECT_EQ(fetch("/one"), 200);
    }).join();
    // The first thread has been joined by now, which fixes the order of the log: entries 0 to 2
    // are its requests, and entry 3 is this one.
    std::thread([&] { EXPECT_EQ(fetch("/one"), 200); }).join();
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4);
    // 0 is the field's default, so this shows that a port was recorded at all before ports are
    // compared.
    EXPECT_NE(requests[0].peerPort, 0);
    EXPECT_EQ(requests[1].peerPort, requests[0].peerPort);
    EXPECT_EQ(requests[2].peerPort, requests[0].peerPort);
    EXPECT_NE(requests[3].peerPort, requests[0].peerPort);
}

TEST(ZRHTTPClient, MethodHeadersAndBodyReachTheServer)
{
    LoopbackHTTPServer server;
    ZRHTTPRequest request(server.url(QStringLiteral("/proxy")));
    request.method = "PUT";
    request.body = R"({"proxy":{}})";
    request.setHeader("Content-Type", "application/json");
    request.setHeader("X-Probe", "first");
    // Setting a header again under another case replaces it. The server's lookup returns the first
    // match, so if both were sent, "first" would be found below.
    request.setHeader("x-probe", "second");

    zr::http::send(request);

    const QList<zr::test::RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].method, QByteArray("PUT"));
    EXPECT_EQ(requests[0].body, request.body);
    EXPECT_EQ(requests[0].header("Content-Type"), QByteArray("application/json"));
    EXPECT_EQ(requests[0].header("X-Probe"), QByteArray("second"));
    // The loopback server sends no interim 100 answer, so a client that announced its body with
    // Expect would be left waiting for one.
    EXPECT_TRUE(requests[0].header("Expect").isEmpty());
}

TEST(ZRHTTPClient, RedirectsAreFollowedAndToldInOrder)
{
    LoopbackHTTPServer server;
    server.setAnswer("/a", RecordedAnswer::redirect(301, "/b"));
    // The first hop has a relative target and this one an absolute address; both forms have to
    // resolve.
    server.setAnswer("/b", RecordedAnswer::redirect(307, server.url(QStringLiteral("/c")).toEncoded()));
    server.setAnswer("/c", RecordedAnswer::text(200, "application/pdf", "%PDF"));
    Journal journal;

    const ZRHTTPResult result = zr::http::send(ZRHTTPRequest(server.url(QStringLiteral("/a"))), &journal);

    ASSERT_TRUE(result.error.isNull());
    EXPECT_EQ(result.response.url(), server.url(QStringLiteral("/c")));
    EXPECT_EQ(result.data, QByteArray("%PDF"));
    // The observer hears of every hop but gets a response only for the last one. The redirects'
    // own HTML bodies are absent from the data as well.
    EXPECT_EQ(journal.events, (QStringList{"redirect /b", "redirect /c", "response 200"}));
}

TEST(ZRHTTPClient, RedirectsEndInErrorsWhenTheyLoopOrLeaveTheWeb)
{
    LoopbackHTTPServer server;
    server.setAnswer("/loop", RecordedAnswer::redirect(302, "/loop"));
    // A redirect must not lead from the web to a local file, so this one is expected to fail as an
    // unsupported address and not to be read.
    server.setAnswer("/file", RecordedAnswer::redirect(302, "file:///etc/passwd"));
    const std::pair<const char*, qint64> cases[] = {
        {"/loop", ZRHTTPErrorTooManyRedirects},
        {"/file", ZRHTTPErrorUnsupportedURL},
    };
    for (const auto& [path, code] : cases) {
        ZRHTTPRequest request(server.url(QString::fromLatin1(path)));
        // A small limit ends the loop after a few hops.
        request.maximumRedirects = 5;
        const ZRHTTPResult result = zr::http::send(request);
        EXPECT_EQ(result.error.domain(), ZRHTTPErrorDomain) << path;
        EXPECT_EQ(result.error.code(), code) << path;
    }
}

namespace {

// The loopback server under another name: "localhost" is another host than
// "127.0.0.1" for what a redirect may carry, though both reach the server.
QByteArray underTheNameLocalhost(const LoopbackHTTPServer& server, const QString& target)
{
    QUrl url = server.url(target);
    // Only the host changes; the port stays, so the request still lands on the same server.
    url.setHost(QStringLiteral("localhost"));
    return url.toEncoded();
}

} // namespace

// The headers that say who the sender is go as far as the server the request
// addressed and no farther: a redirect to another host name or port leaves
// them behind, and they do not come back with a redirect back home. Other
// headers go everywhere.
TEST(ZRHTTPClient, CredentialsStayWithTheServerTheRequestAddressed)
{
    LoopbackHTTPServer server;
    // The same host on another port, which counts as another server for credentials.
    LoopbackHTTPServer otherPort;
    server.setAnswer("/same-relative", RecordedAnswer::redirect(302, "/landing"));
    server.setAnswer("/same-absolute",
        RecordedAnswer::redirect(307, server.url(QStringLiteral("/landing")).toEncoded()));
    server.setAnswer("/other-host", RecordedAnswer::redirect(302, underTheNameLocalhost(server, QStringLiteral("/landing"))));
    server.setAnswer("/other-port", RecordedAnswer::redirect(301, otherPort.url(QStringLiteral("/landing")).toEncoded()));
    // Leaves for localhost and comes back to 127.0.0.1. The credentials dropped on the first hop
    // must still be missing on the last.
    server.setAnswer("/away-and-back", RecordedAnswer::redirect(302, underTheNameLocalhost(server, QStringLiteral("/back"))));
    server.setAnswer("/back", RecordedAnswer::redirect(302, server.url(QStringLiteral("/landing")).toEncoded()));
    server.setAnswer("/landing", RecordedAnswer::text(200, "text/plain", "here"));
    otherPort.setAnswer("/landing", RecordedAnswer::text(200, "text/plain", "here"));

    const QByteArray credentials[] = {"Authorization", "Cookie", "Proxy-Authorization"};
    struct Case {
        const char* start;
        // The server whose log holds the final request. For localhost that is the first server
        // too, as both names reach it.
        LoopbackHTTPServer* landing;
        bool keepsCredentials;
    };
    const Case cases[] = {
        {"/same-relative", &server, true},
        {"/same-absolute", &server, true},
        {"/other-host", &server, false},
        {"/other-port", &otherPort, false},
        {"/away-and-back", &server, false},
    };
    for (const Case& c : cases) {
        // Each case reads the first and the last entry of the logs, so entries of the case before
        // must be gone.
        server.clearRequests();
        otherPort.clearRequests();
        ZRHTTPRequest request(server.url(QString::fromLatin1(c.start)));
        request.setHeader("Authorization", "Bearer secret-token");
        request.setHeader("Cookie", "session=secret-session");
        request.setHeader("Proxy-Authorization", "Basic c2VjcmV0OnByb3h5");
        request.setHeader("X-Probe", "everywhere");

        const ZRHTTPResult result = zr::http::send(request);

        ASSERT_TRUE(result.error.isNull()) << c.start << ": " << result.error.debugDescription().toStdString();
        EXPECT_EQ(result.data, QByteArray("here")) << c.start;
        const QList<zr::test::RecordedRequest> first = server.requests();
        ASSERT_FALSE(first.isEmpty()) << c.start;
        EXPECT_EQ(first.first().path(), QByteArray(c.start));
        const QList<zr::test::RecordedRequest> landed = c.landing->requests();
        ASSERT_FALSE(landed.isEmpty()) << c.start;
        const zr::test::RecordedRequest& last = landed.last();
        EXPECT_EQ(last.path(), QByteArray("/landing")) << c.start;
        EXPECT_EQ(last.header("X-Probe"), QByteArray("everywhere")) << c.start;
        for (const QByteArray& name : credentials) {
            // The first request goes to the addressed server, so it carries the credentials in
            // every case, whatever the redirect does later.
            EXPECT_EQ(first.first().header(name), request.header(name)) << c.start << " " << name.constData();
            // header() returns an empty value for an absent header, which is how a dropped
            // credential shows here.
            EXPECT_EQ(last.header(name), c.keepsCredentials ? request.header(name) : QByteArray())
                << c.start << " " << name.constData();
        }
    }
}

// An https loopback server would need a certificate the client trusts, and the
// client trusts only the system's; so the decision is asked directly.
TEST(ZRHTTPClient, ARedirectKeepsCredentialsOnlyOnItsServerAndNeverLeavesHttps)
{
    using enum ZRHTTPRedirectTreatment;
    struct Case {
        const char* from;
        const char* to;
        ZRHTTPRedirectTreatment treatment;
    };
    // A server is the same when scheme, host and port agree, with host case ignored and the
    // default port filled in: ":80" on http and ":443" on https change nothing. A step from http
    // to https drops the credentials even when both name port 443. A step from https to http is
    // refused on any host and port.
    const Case cases[] = {
        {"http://api.example.org/a", "http://api.example.org/b?x=1", KeepCredentials},
        {"http://api.example.org/a", "http://api.example.org:80/b", KeepCredentials},
        {"https://api.example.org:443/a", "https://API.example.org/b", KeepCredentials},
        {"http://api.example.org/a", "http://files.example.org/a", DropCredentials},
        {"http://api.example.org/a", "http://api.example.org:8080/a", DropCredentials},
        {"http://api.example.org:8080/a", "http://api.example.org/a", DropCredentials},
        {"http://api.example.org/a", "https://api.example.org/a", DropCredentials},
        {"http://api.example.org:443/a", "https://api.example.org/a", DropCredentials},
        {"https://api.example.org/a", "https://files.example.org/a", DropCredentials},
        {"https://api.example.org/a", "http://api.example.org/a", Refuse},
        {"https://api.example.org/a", "http://api.example.org:443/a", Refuse},
        {"https://api.example.org/a", "http://files.example.org/a", Refuse},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zr::http::redirectTreatment(QUrl(QString::fromLatin1(c.from)), QUrl(QString::fromLatin1(c.to))),
            c.treatment)
            << c.from << " -> " << c.to;
    }
}

TEST(ZRHTTPClient, WithoutFollowingTheRedirectItselfIsTheAnswer)
{
    LoopbackHTTPServer server;
    server.setAnswer("/a", RecordedAnswer::redirect(302, "/b"));
    ZRHTTPRequest request(server.url(QStringLiteral("/a")));
    // The redirect comes back as the result, and the log of one request shows that /b was not
    // fetched.
    request.followsRedirects = false;

    const ZRHTTPResult result = zr::http::send(request);

    EXPECT_EQ(result.response.statusCode(), 302);
    // The server sent "Location", so this lookup also shows that case does not matter.
    EXPECT_EQ(result.response.headerValue("location"), QByteArray("/b"));
    EXPECT_EQ(server.requests().size(), 1);
}

TEST(ZRHTTPClient, ASeeOtherAfterAPostContinuesAsAGetWithoutBody)
{
    LoopbackHTTPServer server;
    server.setAnswer("/form", RecordedAnswer::redirect(303, "/done"));
    ZRHTTPRequest request(server.url(QStringLiteral("/form")));
    request.method = "POST";
    request.body = "a=1";

    zr::http::send(request);

    const QList<zr::test::RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    // A 303 turns the POST into a GET, so the form's body must not travel to the second address.
    EXPECT_EQ(requests[1].method, QByteArray("GET"));
    EXPECT_TRUE(requests[1].body.isEmpty());
}

TEST(ZRHTTPClient, AnObserverCanStopAtTheHeadersOfASlowBody)
{
    LoopbackHTTPServer server;
    RecordedAnswer slow = RecordedAnswer::text(200, "application/pdf", QByteArray(1000, 'x'));
    // 100 pieces with 200 ms between them take almost 20 seconds, far beyond the 5 seconds allowed
    // below.
    slow.chunkSize = 10;
    slow.chunkDelay = 200ms;
    server.setAnswer("/slow", slow);
    Journal journal;
    journal.stopAtHeaders = true;

    const auto started = std::chrono::steady_clock::now();
    const ZRHTTPResult result = zr::http::send(ZRHTTPRequest(server.url(QStringLiteral("/slow"))), &journal);

    EXPECT_TRUE(result.stoppedByObserver);
    // Stopping on the observer's wish is not a failure; it shows in stoppedByObserver alone.
    EXPECT_TRUE(result.error.isNull());
    EXPECT_EQ(result.response.mimeType(), QStringLiteral("application/pdf"));
    EXPECT_EQ(journal.bytes, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST(ZRHTTPClient, FailuresOfTheConnectionAreErrorsWithTheirCodes)
{
    LoopbackHTTPServer server;
    RecordedAnswer dropped;
    dropped.dropConnection = true;
    server.setAnswer("/drop", dropped);
    RecordedAnswer silent = RecordedAnswer::text(200, "text/plain", "late");
    // Longer than the 1 second the requests below allow, so the client gives up before the head
    // comes.
    silent.headDelay = 4s;
    server.setAnswer("/silent", silent);
    RecordedAnswer large = RecordedAnswer::text(200, "text/plain", QByteArray(4096, 'x'));
    server.setAnswer("/large", large);

    struct Case {
        QUrl url;
        qint64 code;
    };
    // The first three fail while talking to the server: the connection drops, the head is late,
    // and 4096 bytes pass the bound of 1024. The last two fail on the address itself, one for its
    // scheme and one because it is no web address.
    const Case cases[] = {
        {server.url(QStringLiteral("/drop")), ZRHTTPErrorNetworkConnectionLost},
        {server.url(QStringLiteral("/silent")), ZRHTTPErrorTimedOut},
        {server.url(QStringLiteral("/large")), ZRHTTPErrorDataLengthExceedsMaximum},
        {QUrl(QStringLiteral("ftp://127.0.0.1/file")), ZRHTTPErrorUnsupportedURL},
        {QUrl(QStringLiteral("not an address")), ZRHTTPErrorBadURL},
    };
    for (const Case& c : cases) {
        ZRHTTPRequest request(c.url, 1s);
        request.maximumBodySize = 1024;
        const ZRHTTPResult result = zr::http::send(request);
        EXPECT_EQ(result.error.code(), c.code) << c.url.toString().toStdString();
    }
}

TEST(ZRHTTPClient, AClosedPortCannotBeConnectedTo)
{
    // Borrows a port the system has just handed out. The server is destroyed at the end of the
    // inner block and its thread joined, so nothing listens there when the request goes out.
    quint16 port = 0;
    {
        LoopbackHTTPServer server;
        port = server.port();
    }
    const ZRHTTPResult result
        = zr::http::send(ZRHTTPRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)), 2s));
    EXPECT_EQ(result.error.code(), ZRHTTPErrorCannotConnectToHost);
}

// A host known by a name this computer's resolver cannot look up (".invalid"
// never resolves) is reached at the addresses the request knows it by, in
// order, and only on its own origin; the name stays in the Host header.
TEST(ZRHTTPClient, KnownAddressesReachAHostWhoseNameDoesNotResolveOnItsOwnOriginOnly)
{
    LoopbackHTTPServer server;
    // The port is the server's own, so the known addresses replace only the lookup of the name.
    const QString origin = QStringLiteral("http://study.invalid:%1").arg(server.port());
    server.setAnswer("/here", RecordedAnswer::text(200, "text/plain", "here"));
    server.setAnswer("/stay", RecordedAnswer::redirect(302, "/here"));
    server.setAnswer("/leave",
        RecordedAnswer::redirect(302, QStringLiteral("http://other.invalid:%1/here").arg(server.port()).toUtf8()));
    // 127.0.0.2 is this computer, where nothing listens on the port.
    struct Case {
        const char* path;
        QStringList addresses;
        qint64 error; // 0: the answer arrives
    };
    const QList<Case> cases = {
        {"/here", {QStringLiteral("127.0.0.1")}, 0},
        {"/here", {QStringLiteral("127.0.0.2"), QStringLiteral("not an address"), QStringLiteral("127.0.0.1")}, 0},
        {"/stay", {QStringLiteral("127.0.0.1")}, 0},
        {"/leave", {QStringLiteral("127.0.0.1")}, ZRHTTPErrorCannotFindHost},
        {"/here", {}, ZRHTTPErrorCannotFindHost},
        // The addresses' refusal is the answer, not the name's absence.
        {"/here", {QStringLiteral("127.0.0.2")}, ZRHTTPErrorCannotConnectToHost},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.addresses.join(QLatin1Char(',')).toStdString());
        server.clearRequests();
        ZRHTTPRequest request(QUrl(origin + QString::fromLatin1(c.path)), 5s);
        request.connectAddresses = c.addresses;
        const ZRHTTPResult result = zr::http::send(request);
        if (c.error != 0) {
            EXPECT_EQ(result.error.code(), c.error) << result.error.debugDescription().toStdString();
            continue;
        }
        ASSERT_TRUE(result.error.isNull()) << result.error.debugDescription().toStdString();
        EXPECT_EQ(result.data, QByteArray("here"));
        ASSERT_FALSE(server.requests().isEmpty());
        // For "/stay" this covers both hops: the address used to connect must not show up in the
        // Host header of either.
        for (const auto& received : server.requests())
            EXPECT_EQ(received.header("Host"), QStringLiteral("study.invalid:%1").arg(server.port()).toUtf8());
    }
}

TEST(ZRHTTPClient, AnEndlessHeadIsABadAnswer)
{
    LoopbackHTTPServer server;
    RecordedAnswer answer = RecordedAnswer::text(200, "text/plain", "x");
    // Each line has about 95 bytes, so the head grows to more than 480,000 bytes. The client has
    // to give up on it and not keep gathering.
    for (int i = 0; i < 5000; ++i)
        answer.headers.append({"X-Filler-" + QByteArray::number(i), QByteArray(80, 'f')});
    server.setAnswer("/head", answer);

    const ZRHTTPResult result = zr::http::send(ZRHTTPRequest(server.url(QStringLiteral("/head"))));

    EXPECT_EQ(result.error.code(), ZRHTTPErrorBadServerResponse);
}

TEST(ZRHTTPClient, CancellingFromAnotherThreadEndsTheTransfer)
{
    LoopbackHTTPServer server;
    RecordedAnswer slow = RecordedAnswer::text(200, "text/plain", QByteArray(100, 'x'));
    // One byte every 100 ms makes the whole body take almost 10 seconds, so ending within 5 shows
    // that the cancellation cut it short.
    slow.chunkSize = 1;
    slow.chunkDelay = 100ms;
    server.setAnswer("/slow", slow);
    ZRHTTPCancellation cancellation;

    std::thread canceller([&] {
        // Late enough for the transfer to be under way when it is cancelled.
        std::this_thread::sleep_for(300ms);
        cancellation.cancel();
    });
    const auto started = std::chrono::steady_clock::now();
    const ZRHTTPResult result
        = zr::http::send(ZRHTTPRequest(server.url(QStringLiteral("/slow"))), nullptr, &cancellation);
    // The thread uses the cancellation by reference and must be joined before it goes out of
    // scope; destroying a thread that is still joinable ends the program.
    canceller.join();

    EXPECT_EQ(result.error.code(), ZRHTTPErrorCancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST(ZRHTTPResponse, SuggestedNamesAreOnlyEverAPlainFileName)
{
    // The extended filename* wins over filename and is decoded as UTF-8, so %C3%A9 becomes é. Of a
    // path, only the part after the last slash or backslash counts: "../../.ssh/authorized_keys"
    // gives "authorized_keys". Where nothing usable remains, as with "..", "/" or an empty name,
    // the last part of the address is used, here "download.bin" without its query.
    const std::pair<QByteArray, QString> cases[] = {
        {"attachment; filename=\"paper.pdf\"", QStringLiteral("paper.pdf")},
        {"attachment; filename=paper.pdf", QStringLiteral("paper.pdf")},
        {"attachment; filename*=UTF-8''%C3%A9tude%20un.pdf; filename=\"etude.pdf\"", QStringLiteral("étude un.pdf")},
        {"attachment; filename=\"../../.ssh/authorized_keys\"", QStringLiteral("authorized_keys")},
        {"attachment; filename=\"..\\\\..\\\\boot.ini\"", QStringLiteral("boot.ini")},
        {"attachment; filename=\"..\"", QStringLiteral("download.bin")},
        {"attachment; filename=\"/\"", QStringLiteral("download.bin")},
        {"attachment; filename=\"\"", QStringLiteral("download.bin")},
        {"inline", QStringLiteral("download.bin")},
    };
    for (const auto& [disposition, expected] : cases) {
        const ZRHTTPResponse response(QUrl(QStringLiteral("http://example.test/files/download.bin?x=1")), 200,
            {{"Content-Disposition", disposition}});
        EXPECT_EQ(response.suggestedFilename(), expected) << disposition.constData();
    }
    // With neither a header nor a last part in the address there is no name to suggest, and the
    // caller gets an empty one.
    EXPECT_EQ(ZRHTTPResponse(QUrl(QStringLiteral("http://example.test/")), 200, {}).suggestedFilename(), QString());
    // Names are cut to 255, the usual limit for one file name on Linux file systems.
    EXPECT_EQ(ZRHTTPResponse::sanitizedFilename(QString(300, QLatin1Char('a'))).size(), 255);
    // Line breaks and tabs are taken out, not replaced by a space.
    EXPECT_EQ(ZRHTTPResponse::sanitizedFilename(QStringLiteral("a\nb\tc.pdf")), QStringLiteral("abc.pdf"));
}

TEST(ZRHTTPClient, ADownloadStreamsTheFinalBodyIntoTheChosenFile)
{
    LoopbackHTTPServer server;
    server.setAnswer("/a", RecordedAnswer::redirect(302, "/paper.pdf"));
    server.setAnswer("/paper.pdf", RecordedAnswer::text(200, "application/pdf", QByteArray(70000, 'p')));
    const QString path = zr::test::testHomePath() + QStringLiteral("/out.pdf");
    QString suggested;
    ZRHTTPFileDestination destination;
    // Called with the final response, so the suggested name comes from /paper.pdf and not from the
    // /a that was asked for.
    destination.destination = [&](const ZRHTTPResponse& response) {
        suggested = response.suggestedFilename();
        return path;
    };

    const ZRHTTPResult result = zr::http::downloadToFile(ZRHTTPRequest(server.url(QStringLiteral("/a"))), destination);

    ASSERT_TRUE(result.error.isNull()) << result.error.debugDescription().toStdString();
    EXPECT_EQ(result.filePath, path);
    EXPECT_EQ(suggested, QStringLiteral("paper.pdf"));
    EXPECT_EQ(readFile(path), QByteArray(70000, 'p'));
    // The body went to the file, so nothing of it is kept in memory as well.
    EXPECT_TRUE(result.data.isEmpty());
}

TEST(ZRHTTPClient, ADownloadLeavesAnExistingFileAloneUnlessAskedToOverwrite)
{
    LoopbackHTTPServer server;
    server.setAnswer("/new", RecordedAnswer::text(200, "text/plain", "new"));
    const QString path = zr::test::testHomePath() + QStringLiteral("/kept.txt");
    for (const bool overwrite : {false, true}) {
        // Written anew in each round, so the overwriting round does not depend on what the first
        // one left.
        QFile existing(path);
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly | QIODevice::Truncate));
        existing.write("old");
        existing.close();
        ZRHTTPFileDestination destination;
        destination.destination = [&](const ZRHTTPResponse&) { return path; };
        destination.overwrite = overwrite;

        const ZRHTTPResult result
            = zr::http::downloadToFile(ZRHTTPRequest(server.url(QStringLiteral("/new"))), destination);

        // Without overwrite the existing file makes the download fail, and its content must still
        // be the old one.
        EXPECT_EQ(result.error.code(), overwrite ? qint64(0) : qint64(ZRHTTPErrorCannotCreateFile));
        EXPECT_EQ(readFile(path), overwrite ? QByteArray("new") : QByteArray("old"));
    }
}

TEST(ZRHTTPClient, AFailedDownloadRemovesItsPartialFileOnlyWhenAsked)
{
    LoopbackHTTPServer server;
    RecordedAnswer slow = RecordedAnswer::text(200, "application/pdf", QByteArray(100, 'x'));
    // 20 pieces with 100 ms between them take about 1.9 seconds. The cancellation after 350 ms
    // falls in the middle, when a few pieces have arrived.
    slow.chunkSize = 5;
    slow.chunkDelay = 100ms;
    server.setAnswer("/slow", slow);
    for (const bool deleteOnFailure : {true, false}) {
        // The flag becomes 1 or 0 in the name, so the file kept in the second round cannot be
        // mistaken for one of the first.
        const QString path = zr::test::testHomePath() + QStringLiteral("/partial-%1.pdf").arg(deleteOnFailure);
        ZRHTTPCancellation cancellation;
        ZRHTTPFileDestination destination;
        destination.destination = [&](const ZRHTTPResponse&) { return path; };
        destination.deleteOnFailure = deleteOnFailure;
        std::thread canceller([&] {
            std::this_thread::sleep_for(350ms);
            cancellation.cancel();
        });

        const ZRHTTPResult result = zr::http::downloadToFile(
            ZRHTTPRequest(server.url(QStringLiteral("/slow"))), destination, nullptr, &cancellation);
        canceller.join();

        EXPECT_EQ(result.error.code(), ZRHTTPErrorCancelled);
        // This destination does not ask to overwrite, so with deleteOnFailure off the partial file
        // stays at the path.
        EXPECT_EQ(QFile::exists(path), !deleteOnFailure);
    }
}

// A download that replaces a file must not cost the file when it fails.
TEST(ZRHTTPClient, AFailedDownloadOverAnExistingFileLeavesItAsItWas)
{
    LoopbackHTTPServer server;
    RecordedAnswer slow = RecordedAnswer::text(200, "application/pdf", QByteArray(100, 'x'));
    slow.chunkSize = 5;
    slow.chunkDelay = 100ms;
    server.setAnswer("/slow", slow);
    const QString folder = zr::test::testHomePath() + QStringLiteral("/replaced");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/paper.pdf");
    QFile existing(path);
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Differs from the body of x bytes, so any part of the download written into the file would
    // show.
    existing.write("the library's copy");
    existing.close();
    ZRHTTPCancellation cancellation;
    ZRHTTPFileDestination destination;
    destination.destination = [&](const ZRHTTPResponse&) { return path; };
    destination.overwrite = true;
    std::thread canceller([&] {
        // The body needs about 1.9 seconds, so the download is cancelled after some of it has
        // arrived and before it is complete.
        std::this_thread::sleep_for(350ms);
        cancellation.cancel();
    });

    const ZRHTTPResult result = zr::http::downloadToFile(
        ZRHTTPRequest(server.url(QStringLiteral("/slow"))), destination, nullptr, &cancellation);
    canceller.join();

    EXPECT_EQ(result.error.code(), ZRHTTPErrorCancelled);
    EXPECT_EQ(readFile(path), QByteArray("the library's copy"));
    // Hidden files are listed too, so a temporary file under a dotted name would be found.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("paper.pdf")})
        << "nothing of the failed download is left beside it";
}

// A body kept in memory is held to the request's bound across its pieces, and
// only the final answer's body counts: a redirect's body before it does not.
TEST(ZRHTTPClient, AnAnswerLongerThanItsBoundFailsAndOneAtItArrivesWhole)
{
    LoopbackHTTPServer server;
    const QByteArray body(70000, 'm');
    server.setAnswer("/paper", RecordedAnswer::text(200, "text/plain", body));
    RecordedAnswer moved = RecordedAnswer::redirect(302, "/paper");
    // Together with the final body this makes 130,000 bytes. A count that ran on across the
    // redirect would pass the bound of 70,000 and fail a case that must succeed.
    moved.body = QByteArray(60000, 'r');
    server.setAnswer("/moved", moved);
    struct Case {
        const char* name;
        const char* path;
        qint64 bound;
        qint64 code;
    };
    // The bound itself is still allowed: a body of 70,000 bytes passes at 70,000 and fails at
    // 69,999.
    const Case cases[] = {
        {"over", "/paper", qint64(body.size()) - 1, ZRHTTPErrorDataLengthExceedsMaximum},
        {"at", "/paper", qint64(body.size()), 0},
        {"at after a redirect's body", "/moved", qint64(body.size()), 0},
        {"over after a redirect's body", "/moved", qint64(body.size()) - 1, ZRHTTPErrorDataLengthExceedsMaximum},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZRHTTPRequest request(server.url(QString::fromLatin1(c.path)));
        request.maximumBodySize = c.bound;
        Journal journal;

        const ZRHTTPResult result = zr::http::send(request, &journal);

        EXPECT_EQ(result.error.code(), c.code) << result.error.debugDescription().toStdString();
        // Passing the bound is an error of its own and must not look like a stop the observer
        // asked for.
        EXPECT_FALSE(result.stoppedByObserver);
        if (c.code == 0) {
            EXPECT_EQ(result.data, body);
            // The redirect's 60,000 bytes are not told to the observer either.
            EXPECT_EQ(journal.bytes, body.size());
        } else {
            // On failure there may be part of the body or none; what counts is that it is never
            // more than the bound.
            EXPECT_LE(result.data.size(), c.bound);
            EXPECT_LE(journal.bytes, c.bound) << "the observer never hears more than the bound";
            EXPECT_TRUE(result.error.localizedDescription().contains(QString::number(c.bound)))
                << "the error names the bound: " << result.error.localizedDescription().toStdString();
        }
    }
}

// The request's bound holds for a file as for a body kept in memory: the body
// comes in several pieces, so the file has been written to before the bound
// is passed.
TEST(ZRHTTPClient, ADownloadLongerThanItsBoundFailsAndLeavesNothingOfItBehind)
{
    LoopbackHTTPServer server;
    const QByteArray body(70000, 'p');
    server.setAnswer("/paper.pdf", RecordedAnswer::text(200, "application/pdf", body));
    struct Case {
        const char* name;
        qint64 bound;
        bool replacesAFile;
        qint64 code;
    };
    // At 69,999 the bound is passed only by the last byte, when nearly all of the body has been
    // handled. At 16,384 it is passed early, over a file that must survive.
    const Case cases[] = {
        {"new-over", qint64(body.size()) - 1, false, ZRHTTPErrorDataLengthExceedsMaximum},
        {"new-at", qint64(body.size()), false, 0},
        {"replaced-over", 16 * 1024, true, ZRHTTPErrorDataLengthExceedsMaximum},
        {"replaced-at", qint64(body.size()), true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = zr::test::testHomePath() + QStringLiteral("/bound-") + QLatin1String(c.name);
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/paper.pdf");
        if (c.replacesAFile) {
            // The file object ends with this block, which flushes and closes it before the
            // download starts.
            QFile existing(path);
            ASSERT_TRUE(existing.open(QIODevice::WriteOnly | QIODevice::Truncate));
            existing.write("the library's copy");
        }
        ZRHTTPFileDestination destination;
        destination.destination = [&](const ZRHTTPResponse&) { return path; };
        // Overwriting is allowed only where a file is waiting; the other cases create a new one.
        destination.overwrite = c.replacesAFile;
        ZRHTTPRequest request(server.url(QStringLiteral("/paper.pdf")));
        request.maximumBodySize = c.bound;

        const ZRHTTPResult result = zr::http::downloadToFile(request, destination);

        EXPECT_EQ(result.error.code(), c.code) << result.error.debugDescription().toStdString();
        const QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        if (c.code == 0) {
            EXPECT_EQ(readFile(path), body);
        } else if (c.replacesAFile) {
            // The failed body must not have touched the file it was meant to replace.
            EXPECT_EQ(readFile(path), QByteArray("the library's copy"));
            EXPECT_EQ(left, QStringList{QStringLiteral("paper.pdf")}) << "nothing of the download is left beside it";
        } else {
            // deleteOnFailure is not set in this test, so an empty folder is what a destination
            // gives without asking.
            EXPECT_TRUE(left.isEmpty()) << left.join(u' ').toStdString();
            EXPECT_TRUE(result.error.localizedDescription().contains(QString::number(c.bound)))
                << "the error names the bound: " << result.error.localizedDescription().toStdString();
        }
    }
}

// Whoever reads the path while a download replaces its file finds the old
// file whole, and a reader that opened the old file keeps reading it: the new
// body is never written into the old file.
TEST(ZRHTTPClient, ADownloadOverAFileLeavesTheOldOneWholeUntilItsBodyIsComplete)
{
    LoopbackHTTPServer server;
    const QByteArray body(200000, 'n');
    server.setAnswer("/paper.pdf", RecordedAnswer::text(200, "application/pdf", body));
    const QString folder = zr::test::testHomePath() + QStringLiteral("/whole");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/paper.pdf");
    const QByteArray old(5000, 'o');
    {
        QFile existing(path);
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly | QIODevice::Truncate));
        existing.write(old);
    }
    // Opened before the download and read only after it. An open file stays with the old content
    // if the path is given a new file, but would show the new bytes if the old file were written
    // over.
    QFile reader(path);
    ASSERT_TRUE(reader.open(QIODevice::ReadOnly));
    // Looks at the path from inside the transfer, at each piece of the body, which no check after
    // the download could do.
    struct Watcher : ZRHTTPTransferObserver {
        QString path;
        QByteArray old;
        int pieces = 0;
        int piecesSeeingTheOldFile = 0;
        bool didReceiveData(const char*, qsizetype) override
        {
            ++pieces;
            // Reads the path afresh each time, so an emptied, partly written or already replaced
            // file would not be counted.
            if (readFile(path) == old)
                ++piecesSeeingTheOldFile;
            return true;
        }
    } watcher;
    watcher.path = path;
    watcher.old = old;
    ZRHTTPFileDestination destination;
    destination.destination = [&](const ZRHTTPResponse&) { return path; };
    destination.overwrite = true;

    const ZRHTTPResult result
        = zr::http::downloadToFile(ZRHTTPRequest(server.url(QStringLiteral("/paper.pdf"))), destination, &watcher);

    ASSERT_TRUE(result.error.isNull()) << result.error.debugDescription().toStdString();
    // With a single piece the count below would say nothing about the time in between.
    EXPECT_GT(watcher.pieces, 1) << "the body comes in several pieces";
    EXPECT_EQ(watcher.piecesSeeingTheOldFile, watcher.pieces);
    // The reader has read nothing until now, so this is the content of the file it opened, after
    // the path has been given the new body.
    EXPECT_EQ(reader.readAll(), old) << "the old file itself is left as it was";
    EXPECT_EQ(readFile(path), body);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("paper.pdf")});
}

// The new file takes the old one's permissions, not the default ones; a
// symbolic link at the path stays a link, and the file it leads to gets the
// new body.
TEST(ZRHTTPClient, ADownloadOverAFileKeepsItsPermissionsAndTheLinkToIt)
{
    LoopbackHTTPServer server;
    server.setAnswer("/paper.pdf", RecordedAnswer::text(200, "application/pdf", "new"));
    const QString folder = zr::test::testHomePath() + QStringLiteral("/kept-permissions");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString target = folder + QStringLiteral("/paper.pdf");
    const QString link = folder + QStringLiteral("/link.pdf");
    {
        QFile existing(target);
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly | QIODevice::Truncate));
        existing.write("old");
    }
    // Mode 641: read and write for the owner, read for the group, execute for others. A newly
    // created file would hardly get this by default, so finding it again shows that it was carried
    // over.
    const QFileDevice::Permissions kept
        = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ExeOther;
    // The mode bits; what the running user may do follows from them.
    const QFileDevice::Permissions modeBits = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
        | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
        | QFileDevice::WriteOther | QFileDevice::ExeOther;
    ASSERT_TRUE(QFile::setPermissions(target, kept));
    // The link names its target relative to its own folder, so it leads to whatever file is called
    // paper.pdf there, even after that file is replaced.
    ASSERT_TRUE(QFile::link(QStringLiteral("paper.pdf"), link));
    struct Case {
        const char* name;
        QString path;
    };
    const Case cases[] = {{"the file", target}, {"a link to it", link}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZRHTTPFileDestination destination;
        destination.destination = [&](const ZRHTTPResponse&) { return c.path; };
        destination.overwrite = true;

        const ZRHTTPResult result
            = zr::http::downloadToFile(ZRHTTPRequest(server.url(QStringLiteral("/paper.pdf"))), destination);

        ASSERT_TRUE(result.error.isNull()) << result.error.debugDescription().toStdString();
        EXPECT_EQ(readFile(target), QByteArray("new"));
        // permissions() also reports what the running user may do. The mask leaves these flags
        // out, or the comparison would fail.
        EXPECT_EQ(QFile::permissions(target) & modeBits, kept);
        EXPECT_TRUE(QFileInfo(link).isSymLink());
        EXPECT_EQ(QFileInfo(link).symLinkTarget(), QFileInfo(target).absoluteFilePath());
        // Exactly the link and its target, in name order. Anything else would be a leftover of the
        // download.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System),
            (QStringList{QStringLiteral("link.pdf"), QStringLiteral("paper.pdf")}));
        // Puts the old file with its permissions back for the next round, which goes through the
        // link. The link itself is left alone.
        ASSERT_TRUE(QFile::remove(target));
        QFile existing(target);
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write("old");
        existing.close();
        ASSERT_TRUE(QFile::setPermissions(target, kept));
    }
}

// A download that may replace a file and fails leaves the path as it found
// it, whether it asked for a failed new file to be removed or not: a folder
// stays a folder, and where there was nothing there is still nothing.
TEST(ZRHTTPClient, AFailedDownloadThatMayReplaceAFileLeavesThePathAsItWas)
{
    LoopbackHTTPServer server;
    const QByteArray body(70000, 'p');
    server.setAnswer("/paper.pdf", RecordedAnswer::text(200, "application/pdf", body));
    struct Case {
        const char* name;
        bool folderAtThePath;
        bool deleteOnFailure;
        qint64 bound;
        qint64 code;
    };
    // The first two stop at 16,384 of 70,000 bytes and differ only in deleteOnFailure; both must
    // leave nothing. In the third the bound fits the whole body, so the folder is the only reason
    // to fail.
    const Case cases[] = {
        {"nothing there, too long, kept on failure", false, false, 16 * 1024, ZRHTTPErrorDataLengthExceedsMaximum},
        {"nothing there, too long, removed on failure", false, true, 16 * 1024, ZRHTTPErrorDataLengthExceedsMaximum},
        {"a folder there", true, false, qint64(body.size()), ZRHTTPErrorCannotCreateFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = zr::test::testHomePath() + QStringLiteral("/as-it-was-") + QLatin1String(c.name);
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/paper.pdf");
        if (c.folderAtThePath) {
            // Something inside shows whether the folder at the path was kept with its content or
            // was replaced by an empty one.
            ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/inside")));
        }
        ZRHTTPFileDestination destination;
        destination.destination = [&](const ZRHTTPResponse&) { return path; };
        destination.overwrite = true;
        destination.deleteOnFailure = c.deleteOnFailure;
        ZRHTTPRequest request(server.url(QStringLiteral("/paper.pdf")));
        request.maximumBodySize = c.bound;

        const ZRHTTPResult result = zr::http::downloadToFile(request, destination);

        EXPECT_EQ(result.error.code(), c.code) << result.error.debugDescription().toStdString();
        // Lists folders, hidden entries and system entries as well, so a leftover of any of these
        // kinds is found.
        const QStringList left
            = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        EXPECT_EQ(left, c.folderAtThePath ? QStringList{QStringLiteral("paper.pdf")} : QStringList())
            << left.join(u' ').toStdString();
        // False also when nothing is at the path, which fits the first two cases.
        EXPECT_EQ(QFileInfo(path).isDir(), c.folderAtThePath);
        if (c.folderAtThePath) {
            EXPECT_EQ(
                QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("inside")});
        }
    }
}

TEST(ZRHTTPClient, BasicAuthorizationIsTheEncodedPair)
{
    // The name and the password are joined by a colon and then encoded in Base64.
    EXPECT_EQ(zr::http::basicAuthorization(QStringLiteral("Aladdin"), QStringLiteral("open sesame")),
        QByteArray("Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="));
}

TEST(ZRHTTPClient, AddressesNamedByPagesMustBeRemoteWebAddresses)
{
    struct Case {
        const char* url;
        bool acceptable;
    };
    const Case cases[] = {
        {"https://catalogue.example.org/sru?x=1", true},
        {"http://192.168.10.4/proxy", true},
        {"http://10.1.2.3/", true},
        {"http://172.16.0.9/", true},
        {"http://[2001:db8::5]/", true},
        {"http://169.253.255.255/", true},
        {"http://128.0.0.1/", true},
        {"ftp://catalogue.example.org/", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"http:///nohost", false},
        {"http://localhost:8080/", false},
        {"http://LocalHost./", false},
        {"http://api.localhost/", false},
        {"http://127.0.0.1/", false},
        {"http://127.255.3.4:9/", false},
        {"http://127.1/", false},
        {"http://2130706433/", false},
        {"http://0x7f000001/", false},
        {"http://0.0.0.0/", false},
        {"http://169.254.169.254/latest/meta-data", false},
        {"http://[::1]/", false},
        {"http://[::]/", false},
        {"http://[fe80::1]/", false},
        {"http://[febf::1]/", false},
        {"http://[::ffff:127.0.0.1]/", false},
        {"http://[::ffff:169.254.1.1]/", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zr::http::isAcceptableRemoteAddress(QUrl(QString::fromLatin1(c.url))), c.acceptable) << c.url;
}

TEST(ZRHTTPClient, RefusingLocalPeersStopsEveryHopButThoseToTheTrustedOrigin)
{
    LoopbackHTTPServer trusted;
    LoopbackHTTPServer other;
    other.setAnswer("/inside", RecordedAnswer::text(200, "text/plain", "secret"));
    trusted.setAnswer("/page", RecordedAnswer::text(200, "text/plain", "page"));
    trusted.setAnswer("/hop", RecordedAnswer::redirect(302, other.url(QStringLiteral("/inside")).toEncoded()));
    trusted.setAnswer("/self", RecordedAnswer::redirect(302, "/page"));

    struct Case {
        const char* path;
        bool refuses;
        bool trustsOrigin;
        qint64 error;
        // How often the second server may be asked: once in the case that refuses nothing, and
        // otherwise not at all.
        int otherRequests;
    };
    // With the refusal on, "/self" passes because both of its hops stay on the trusted origin.
    // "/hop" starts there as well but fails at its second hop, and "/page" without a trusted
    // origin fails at the first.
    const Case cases[] = {
        {"/page", false, false, 0, 0},
        {"/page", true, true, 0, 0},
        {"/self", true, true, 0, 0},
        {"/page", true, false, ZRHTTPErrorLocalAddressRefused, 0},
        {"/hop", true, true, ZRHTTPErrorLocalAddressRefused, 0},
        {"/hop", false, false, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.path << " refuses " << c.refuses << " trusted " << c.trustsOrigin);
        other.clearRequests();
        ZRHTTPRequest request(trusted.url(QString::fromLatin1(c.path)));
        request.refusesLocalPeers = c.refuses;
        if (c.trustsOrigin)
            request.trustedOrigin = trusted.url(QStringLiteral("/"));
        const ZRHTTPResult result = zr::http::send(request);
        if (c.error == 0) {
            EXPECT_TRUE(result.error.isNull()) << result.error.debugDescription().toStdString();
            EXPECT_EQ(result.response.statusCode(), 200);
        } else {
            EXPECT_EQ(result.error.code(), c.error);
            // The message has to name the address that was refused.
            EXPECT_TRUE(result.error.localizedDescription().contains(QStringLiteral("127.0.0.1")))
                << result.error.localizedDescription().toStdString();
            EXPECT_TRUE(result.data.isEmpty());
        }
        // A refused peer never hears the request.
        EXPECT_EQ(other.requests().size(), c.otherRequests);
    }
}

// Cookies that answers set go back to the server that set them, on later
// requests and on the next hop of a redirect, and nowhere else; a request can
// keep out of the jar, and a request's own cookie header stands alone.
TEST(ZRHTTPClient, CookiesGoBackOnlyToTheServerThatSetThem)
{
    // The jar belongs to the process, so cookies of other tests would show up in the headers
    // compared below.
    ZRHTTPCookieJar::shared().removeAllCookies();
    LoopbackHTTPServer setter;
    LoopbackHTTPServer other;
    // The four cookies each test a rule: GSP has equals signs in its value and an IP address as
    // its domain, SID is a plain one, TLS may travel over https only, and OLD has expired before
    // it arrives.
    RecordedAnswer login = RecordedAnswer::redirect(302, "/home");
    login.headers.append(QPair<QByteArray, QByteArray>("Set-Cookie", "GSP=ID=abc123:CF=3; Path=/; Domain=127.0.0.1"));
    login.headers.append(QPair<QByteArray, QByteArray>("Set-Cookie", "SID=secret; HttpOnly"));
    login.headers.append(QPair<QByteArray, QByteArray>("Set-Cookie", "TLS=only; Secure"));
    login.headers.append(QPair<QByteArray, QByteArray>("Set-Cookie", "OLD=gone; Expires=Wed, 21 Oct 2015 07:28:00 GMT"));
    setter.setAnswer("/login", login);
    RecordedAnswer drop = RecordedAnswer::text(200, "text/plain", "ok");
    // Max-Age=0 removes the cookie of that name. The request for /logout itself still carries SID,
    // and the one after it does not.
    drop.headers.append(QPair<QByteArray, QByteArray>("Set-Cookie", "SID=x; Max-Age=0"));
    setter.setAnswer("/logout", drop);
    RecordedAnswer planted = RecordedAnswer::text(200, "text/plain", "ok");
    planted.headers.append(QPair<QByteArray, QByteArray>("Set-Cookie", "PLANT=1"));
    setter.setAnswer("/plant", planted);

    ASSERT_TRUE(zr::http::send(ZRHTTPRequest(setter.url(QStringLiteral("/login")))).error.isNull());
    // A Cookie header set by the caller is sent alone; nothing from the jar is added to it.
    ZRHTTPRequest withOwn(setter.url(QStringLiteral("/own")));
    withOwn.setHeader("Cookie", "MINE=1");
    zr::http::send(withOwn);
    zr::http::send(ZRHTTPRequest(other.url(QStringLiteral("/elsewhere"))));
    ZRHTTPRequest withoutJar(setter.url(QStringLiteral("/plant")));
    // Works both ways: the jar's cookies are not sent, and the PLANT cookie in the answer is not
    // stored.
    withoutJar.usesCookieJar = false;
    zr::http::send(withoutJar);
    zr::http::send(ZRHTTPRequest(setter.url(QStringLiteral("/logout"))));
    zr::http::send(ZRHTTPRequest(setter.url(QStringLiteral("/after"))));

    const QList<zr::test::RecordedRequest> requests = setter.requests();
    // Five calls to this server make six requests, as /login leads on to /home.
    ASSERT_EQ(requests.size(), 6);
    // /home shows that cookies from a redirect's answer are used on the very next hop. An empty
    // string means that no Cookie header was sent.
    const std::pair<const char*, const char*> expected[] = {
        {"/login", ""},
        {"/home", "GSP=ID=abc123:CF=3; SID=secret"},
        {"/own", "MINE=1"},
        {"/plant", ""},
        {"/logout", "GSP=ID=abc123:CF=3; SID=secret"},
        {"/after", "GSP=ID=abc123:CF=3"},
    };
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(requests.at(i).path(), QByteArray(expected[i].first));
        EXPECT_EQ(requests.at(i).header("Cookie"), QByteArray(expected[i].second)) << expected[i].first;
    }
    // The same host on another port gets nothing, so the port counts as part of the server a
    // cookie belongs to.
    EXPECT_TRUE(other.requests().value(0).header("Cookie").isEmpty());
    EXPECT_EQ(ZRHTTPCookieJar::shared().cookieNamesForURL(setter.url(QStringLiteral("/"))), QStringList{QStringLiteral("GSP")});
    // No request goes to this address; the jar is only asked what it would send there. Over https
    // the TLS cookie appears, so it had been stored and was merely held back on http.
    QUrl secure = setter.url(QStringLiteral("/"));
    secure.setScheme(QStringLiteral("https"));
    secure.setPort(setter.port());
    EXPECT_EQ(ZRHTTPCookieJar::shared().cookieHeaderForURL(secure), QByteArray("GSP=ID=abc123:CF=3; TLS=only"));
    ZRHTTPCookieJar::shared().removeAllCookies();
}

// A server that sets cookie after cookie keeps only the newest ones.
TEST(ZRHTTPClient, TheCookieJarHoldsABoundedNumberPerServer)
{
    ZRHTTPCookieJar::shared().removeAllCookies();
    // Nothing is sent to this address, as the cookies are put into the jar directly.
    const QUrl url(QStringLiteral("http://127.0.0.1:9/"));
    QList<QPair<QByteArray, QByteArray>> headers;
    // Far more cookies than a server may keep, each under a name of its own so that none replaces
    // another.
    for (int i = 0; i < 10000; ++i)
        headers.append(QPair<QByteArray, QByteArray>("Set-Cookie", "C" + QByteArray::number(i) + "=v"));
    // The value alone is as long as a whole cookie may be, so with its name the cookie is too
    // large and must be left out.
    headers.append(QPair<QByteArray, QByteArray>("Set-Cookie", "BIG=" + QByteArray(ZRHTTPCookieJar::maximumCookieSize, 'x')));
    ZRHTTPCookieJar::shared().storeCookiesFromResponse(url, headers);
    const QStringList names = ZRHTTPCookieJar::shared().cookieNamesForURL(url);
    ASSERT_EQ(names.size(), ZRHTTPCookieJar::maximumCookiesPerServer);
    // The newest cookie that fits comes last. BIG in this place would mean that the size bound was
    // not kept.
    EXPECT_EQ(names.last(), QStringLiteral("C9999"));
    ZRHTTPCookieJar::shared().removeAllCookies();
}
