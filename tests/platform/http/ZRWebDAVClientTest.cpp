/*
 * Tests the WebDAV client in two ways: listings are parsed from XML put together here, without a
 * server, while uploads and downloads run against a loopback server that records the requests.
 * Small builders wrap property fragments into a full answer, and the parsed entries are turned
 * back into short strings, so that expected listings can be written as text. A failed call returns
 * false or no value and leaves the reason in the error passed by pointer, where the tests look for
 * it.
 */
#include "platform/http/ZRWebDAVClient.h"

#include "tests/platform/http/LoopbackHTTPServer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using zr::test::LoopbackHTTPServer;
using zr::test::RecordedAnswer;

namespace {

// Makes one response with a single propstat. Nothing is escaped here, so href and props must
// already be valid as XML text.
QByteArray davResponse(const QByteArray& href, const QByteArray& props, const QByteArray& status = "HTTP/1.1 200 OK")
{
    return "<D:response><D:href>" + href + "</D:href><D:propstat><D:prop>" + props + "</D:prop><D:status>" + status
        + "</D:status></D:propstat></D:response>";
}

// Declares the "D" prefix that the fragments use; they have no meaning as DAV elements without
// this wrapper.
QByteArray multistatus(const QByteArray& responses)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:multistatus xmlns:D=\"DAV:\">" + responses
        + "</D:multistatus>";
}

// The folder has a length as well, as some servers send one, so a parser that takes a length as
// the sign of a file would be caught.
const QByteArray folderProps = "<D:resourcetype><D:collection/></D:resourcetype><D:getcontentlength>4096</D:getcontentlength>";
const QByteArray fileProps = "<D:resourcetype/><D:getcontentlength>12</D:getcontentlength>";

// Keeps the order of the entries. A file without a length leaves its line ending in a blank, as in
// "x file ", which the case of the failed propstat expects.
QStringList describe(const QList<ZRWebDAVEntry>& entries)
{
    QStringList out;
    for (const ZRWebDAVEntry& entry : entries)
        out.append(entry.path + (entry.isCollection ? QStringLiteral(" dir") : QStringLiteral(" file ")
                                          + entry.properties.value(QStringLiteral("getcontentlength")).toString()));
    return out;
}

} // namespace

TEST(WebDAVListing, EntriesAreDecodedRelativeAndFiltered)
{
    struct Case {
        const char* what;
        // Entry paths are given relative to this one.
        QString basePath;
        // The folder that was asked for; its own entry is left out even when the two differ by a
        // trailing slash, as "/Patches" and "/Patches/" do.
        QString listedPath;
        QByteArray responses;
        QStringList expected;
    };
    // Under "/dav/lib", "/dav/lib/a%20b%2525" gives "a b%25"; decoding twice would give "a b%".
    // "%2e%2e" turns into ".." by decoding, so the check for climbing out has to see the decoded
    // path. "/davx/x" begins with the same letters as "/dav" but lies outside it, so comparing
    // plain prefixes is not enough.
    const QList<Case> cases = {
        {"the folder itself and resource forks are left out", QStringLiteral("/"), QStringLiteral("/Patches"),
            davResponse("/Patches/", folderProps) + davResponse("/Patches/A", fileProps)
                + davResponse("/Patches/._A", fileProps),
            {QStringLiteral("Patches/A file 12")}},
        {"a collection is a folder even with a length; a length makes a file", QStringLiteral("/"), QStringLiteral("/"),
            davResponse("/", folderProps) + davResponse("/Checkpoints/", folderProps)
                + davResponse("/Tomely-Library.json", fileProps),
            {QStringLiteral("Checkpoints dir"), QStringLiteral("Tomely-Library.json file 12")}},
        {"paths are percent-decoded once and taken relative to the base", QStringLiteral("/dav/lib"),
            QStringLiteral("/dav/lib/"),
            davResponse("http://127.0.0.1:1/dav/lib/", folderProps)
                + davResponse("/dav/lib/a%20b%2525", fileProps),
            {QStringLiteral("a b%25 file 12")}},
        {"entries outside the base or climbing out are dropped", QStringLiteral("/dav"), QStringLiteral("/dav"),
            davResponse("/other/secret", fileProps) + davResponse("/dav/../etc/passwd", fileProps)
                + davResponse("/dav/%2e%2e/etc/passwd", fileProps) + davResponse("/davx/x", fileProps)
                + davResponse("/dav/ok", fileProps),
            {QStringLiteral("ok file 12")}},
        {"properties of a failed propstat count for nothing", QStringLiteral("/"), QStringLiteral("/"),
            davResponse("/x", "<D:resourcetype><D:collection/></D:resourcetype>", "HTTP/1.1 404 Not Found"),
            {QStringLiteral("x file ")}},
    };
    for (const Case& test : cases) {
        ZRError error;
        const auto entries = ZRWebDAVClient::parseMultistatus(multistatus(test.responses), test.basePath,
            test.listedPath, &error);
        // Has to stop the test, since the next line dereferences the result.
        ASSERT_TRUE(entries) << test.what << ": " << error.debugDescription().toStdString();
        EXPECT_EQ(describe(*entries), test.expected) << test.what;
    }
}

TEST(WebDAVListing, HostileAnswersFailTheListing)
{
    // Starts with a readable href and then opens elements without closing them; the listing must
    // fail as a whole and not return the part read so far.
    QByteArray deep = "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/a</D:href>";
    for (int level = 0; level < 100; ++level)
        deep += "<D:x>";
    const QList<std::pair<const char*, QByteArray>> cases = {
        {"no XML", "<html>not found</html"},
        {"another root", "<?xml version=\"1.0\"?><D:error xmlns:D=\"DAV:\"/>"},
        {"nested without end", deep},
    };
    // The second body is well-formed XML, so the parser must also look at the root element. All
    // three end in the same error code.
    for (const auto& [what, body] : cases) {
        ZRError error;
        EXPECT_FALSE(ZRWebDAVClient::parseMultistatus(body, QStringLiteral("/"), QStringLiteral("/"), &error)) << what;
        EXPECT_EQ(error.code(), ZRHTTPErrorBadServerResponse) << what;
    }
}

TEST(WebDAVClient, PutStreamsTheFileAndAStatusBecomesTheErrorCode)
{
    LoopbackHTTPServer server;
    server.setHandler([](const zr::test::RecordedRequest& request) {
        if (request.path() == "/lib/Patches/full")
            return RecordedAnswer::text(409, "text/plain", "no parent");
        return RecordedAnswer::text(201, "text/plain", "");
    });
    const QString path = zr::test::homePath(QStringLiteral("upload.bin"));
    QByteArray content;
    // A repeating pattern instead of a single letter, so that pieces sent in the wrong order can
    // show up as well as missing ones.
    for (int i = 0; i < 300000; ++i)
        content.append(char('a' + i % 26));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    // Closing writes out what is still buffered, which must happen before the client opens the
    // file by its path.
    file.close();

    ZRWebDAVClient client(server.url(QStringLiteral("/lib/")));
    client.setBasicCredentials(QStringLiteral("peer"), QStringLiteral("secret"));
    ZRError error;
    ASSERT_TRUE(client.put(path, QStringLiteral("Patches/a b"), &error)) << error.debugDescription().toStdString();
    // A single request is enough: the credentials go along at once, without waiting for the server
    // to ask for them.
    ASSERT_EQ(server.requests().size(), 1);
    const auto sent = server.requests().first();
    EXPECT_EQ(sent.method, QByteArray("PUT"));
    EXPECT_EQ(sent.target, QByteArray("/lib/Patches/a%20b"));
    EXPECT_EQ(sent.body, content);
    EXPECT_EQ(sent.header("Authorization"), zr::http::basicAuthorization(QStringLiteral("peer"), QStringLiteral("secret")));

    EXPECT_FALSE(client.put(path, QStringLiteral("Patches/full"), &error));
    // The error code here is the HTTP status itself, so a caller can tell a 409 from other
    // refusals by the code alone.
    EXPECT_EQ(error.code(), 409);
    EXPECT_EQ(error.domain(), ZRHTTPErrorDomain);

    // A file that cannot be read sends nothing.
    server.clearRequests();
    EXPECT_FALSE(client.put(zr::test::homePath(QStringLiteral("missing")), QStringLiteral("x"), &error));
    // The same error object still held 409, so this also shows that a new failure replaces the old
    // one.
    EXPECT_EQ(error.code(), ZRHTTPErrorCannotOpenFile);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST(WebDAVClient, ARefusedDownloadLeavesTheLocalFileAlone)
{
    LoopbackHTTPServer server;
    server.setAnswer("/f", RecordedAnswer::text(200, "application/octet-stream", "new content"));
    server.setAnswer("/gone", RecordedAnswer::text(404, "text/html", "<h1>not here</h1>"));
    ZRWebDAVClient client(server.url(QStringLiteral("/")));
    const QString local = zr::test::homePath(QStringLiteral("local"));
    ZRError error;
    ASSERT_TRUE(client.download(QStringLiteral("f"), local, &error)) << error.debugDescription().toStdString();
    QFile file(local);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("new content"));
    // Closed so that opening it again below reads what is then on disk under this name.
    file.close();
    EXPECT_FALSE(client.download(QStringLiteral("gone"), local, &error));
    EXPECT_EQ(error.code(), 404);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The 404 came with a body of its own, which must not end up in the file in place of the
    // earlier content.
    EXPECT_EQ(file.readAll(), QByteArray("new content"));
    EXPECT_FALSE(client.download(QStringLiteral("gone"), zr::test::homePath(QStringLiteral("other")), &error));
    // Where no file existed, a refused download must not leave one behind, not even an empty one.
    EXPECT_FALSE(QFile::exists(zr::test::homePath(QStringLiteral("other"))));
}

TEST(WebDAVClient, APinnedCertificateIsNeverSentOverPlainHTTP)
{
    LoopbackHTTPServer server;
    server.setAnswer("/x", RecordedAnswer::text(200, "application/json", "{}"));
    ZRHTTPRequest request(server.url(QStringLiteral("/x")));
    // A pinned certificate is checked during the TLS handshake, and a plain http address has none,
    // so the request must fail instead of going out with the pin ignored.
    request.pinnedCertificate = "-----BEGIN CERTIFICATE-----\nnot one\n-----END CERTIFICATE-----\n";
    const ZRHTTPResult result = zr::http::send(request);
    EXPECT_EQ(result.error.code(), ZRHTTPErrorSecureConnectionFailed);
    // The server has an answer ready for this path, so an empty record means that the refusal came
    // before anything was sent.
    EXPECT_TRUE(server.requests().isEmpty());
}
