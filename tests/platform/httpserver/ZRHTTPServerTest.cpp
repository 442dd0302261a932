#include "platform/http/ZRHTTPClient.h"
#include "platform/httpserver/ZRHTTPServer.h"
#include "platform/httpserver/ZRTLSIdentity.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <vector>

namespace {

ZRTLSIdentity identityIn(const QString& name)
{
    ZRError error;
    const std::optional<ZRTLSIdentity> identity
        = ZRTLSIdentity::loadOrCreate(zr::test::homePath(name), QStringLiteral("Tomely test ") + name, &error);
    EXPECT_TRUE(identity) << error.debugDescription().toStdString();
    return identity.value_or(ZRTLSIdentity{});
}

int connectRaw(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// What the server sends back until it closes, at most `limit` bytes, waiting
// at most 20 s for each piece.
QByteArray readUntilClosed(int fd, qsizetype limit = 4096)
{
    QByteArray answer;
    while (answer.size() < limit) {
        pollfd waiting{fd, POLLIN, 0};
        if (::poll(&waiting, 1, 20000) <= 0)
            break;
        char buffer[1024];
        const ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
        if (got <= 0)
            break;
        answer.append(buffer, int(got));
    }
    return answer;
}

class HTTPServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        serverIdentity = identityIn(QStringLiteral("server"));
        clientIdentity = identityIn(QStringLiteral("client"));
    }
    void startServer(ZRHTTPServerLimits limits = {})
    {
        server = std::make_unique<ZRHTTPServer>(
            [this](const ZRHTTPServerRequest& request) {
                {
                    const std::lock_guard lock(mutex);
                    seen.append(request);
                }
                ZRHTTPServerResponse answer = ZRHTTPServerResponse::withStatus(200, "answered " + request.target);
                answer.headers.append(ZRHTTPServerResponse::Header("Content-Type", "text/plain"));
                return answer;
            },
            serverIdentity.certificatePEM, serverIdentity.privateKeyPEM, limits);
        ZRError error;
        ASSERT_TRUE(server->start(0, &error, QStringLiteral("127.0.0.1"))) << error.debugDescription().toStdString();
    }
    ZRHTTPRequest request(const QByteArray& target) const
    {
        ZRHTTPRequest made(QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(server->port()).arg(QString::fromLatin1(target))));
        made.pinnedCertificate = serverIdentity.certificatePEM;
        made.clientCertificatePEM = clientIdentity.certificatePEM;
        made.clientPrivateKeyPEM = clientIdentity.privateKeyPEM;
        return made;
    }

    ZRTLSIdentity serverIdentity;
    ZRTLSIdentity clientIdentity;
    std::unique_ptr<ZRHTTPServer> server;
    std::mutex mutex;
    QList<ZRHTTPServerRequest> seen;
};

TEST(TLSIdentity, IsMadeOnceWithAPrivateKeyAndKeptAcrossStarts)
{
    const QString folder = zr::test::homePath(QStringLiteral("identity"));
    const ZRTLSIdentity first = identityIn(QStringLiteral("identity"));
    ASSERT_FALSE(first.certificateDER().isEmpty());
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(folder + QStringLiteral("/key.pem")).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(identityIn(QStringLiteral("identity")).certificateDER(), first.certificateDER());

    // A damaged key makes a new identity rather than a server without one.
    QFile key(folder + QStringLiteral("/key.pem"));
    ASSERT_TRUE(key.open(QIODevice::WriteOnly));
    key.write("-----BEGIN PRIVATE KEY-----\ngarbage\n-----END PRIVATE KEY-----\n");
    key.close();
    const ZRTLSIdentity remade = identityIn(QStringLiteral("identity"));
    EXPECT_FALSE(remade.certificateDER().isEmpty());
    EXPECT_NE(remade.certificateDER(), first.certificateDER());
}

TEST_F(HTTPServerTest, APinnedClientReachesTheHandlerWithItsCertificate)
{
    startServer();
    const ZRHTTPResult result = zr::http::send(request("/tomely3-sync/v1/patches"));
    ASSERT_TRUE(result.error.isNull()) << result.error.debugDescription().toStdString();
    EXPECT_EQ(result.response.statusCode(), 200);
    EXPECT_EQ(result.data, QByteArray("answered /tomely3-sync/v1/patches"));
    const std::lock_guard lock(mutex);
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen.first().peerCertificate, clientIdentity.certificateDER());
    EXPECT_EQ(seen.first().peerAddress, QStringLiteral("127.0.0.1"));
}

TEST_F(HTTPServerTest, UntrustedOrOtherCertificatesAreRefusedBeforeAnyRequest)
{
    startServer();
    ZRHTTPRequest unpinned = request("/x");
    unpinned.pinnedCertificate.clear();
    EXPECT_EQ(zr::http::send(unpinned).error.code(), ZRHTTPErrorSecureConnectionFailed);
    ZRHTTPRequest other = request("/x");
    other.pinnedCertificate = clientIdentity.certificatePEM;
    EXPECT_EQ(zr::http::send(other).error.code(), ZRHTTPErrorServerCertificateChanged);
    const std::lock_guard lock(mutex);
    EXPECT_TRUE(seen.isEmpty());
}

TEST_F(HTTPServerTest, PlainHTTPGetsNoHTTPAnswer)
{
    startServer();
    const int fd = connectRaw(server->port());
    ASSERT_GE(fd, 0);
    const QByteArray plain = "GET /tomely3-sync/v1/patches HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ASSERT_EQ(::send(fd, plain.constData(), size_t(plain.size()), MSG_NOSIGNAL), plain.size());
    const QByteArray answer = readUntilClosed(fd);
    ::close(fd);
    EXPECT_FALSE(answer.contains("HTTP/1.")) << answer.toStdString();
    const std::lock_guard lock(mutex);
    EXPECT_TRUE(seen.isEmpty());
}

TEST_F(HTTPServerTest, OversizedRequestsAreAnsweredAndClosed)
{
    ZRHTTPServerLimits limits;
    limits.maximumHeaderBytes = 2048;
    limits.maximumBodyBytes = 4096;
    startServer(limits);
    struct Case {
        const char* what;
        QByteArray target;
        QByteArray header;
        QByteArray body;
        int status;
    };
    const QList<Case> cases = {
        {"a long request line", "/" + QByteArray(3000, 'a'), {}, {}, 431},
        {"a long header", "/x", QByteArray(3000, 'b'), {}, 431},
        {"a long body", "/x", {}, QByteArray(5000, 'c'), 413},
        {"within the limits", "/x", QByteArray(100, 'b'), QByteArray(100, 'c'), 200},
    };
    for (const Case& test : cases) {
        ZRHTTPRequest made = request(test.target);
        if (!test.header.isEmpty())
            made.setHeader("X-Filler", test.header);
        if (!test.body.isEmpty()) {
            made.method = "POST";
            made.body = test.body;
        }
        const ZRHTTPResult result = zr::http::send(made);
        EXPECT_EQ(result.response.statusCode(), test.status) << test.what << " " << result.error.debugDescription().toStdString();
    }
    const std::lock_guard lock(mutex);
    EXPECT_EQ(seen.size(), 1);
}

TEST_F(HTTPServerTest, ConnectionsOfOneAddressAreBounded)
{
    ZRHTTPServerLimits limits;
    limits.maximumConnectionsPerAddress = 3;
    startServer(limits);
    QList<int> sockets;
    for (int i = 0; i < 6; ++i)
        sockets.append(connectRaw(server->port()));
    // The three beyond the bound are closed by the server: each read ends.
    int closedByServer = 0;
    for (int i = 3; i < 6; ++i) {
        pollfd waiting{sockets[i], POLLIN, 0};
        char byte;
        if (::poll(&waiting, 1, 20000) > 0 && ::recv(sockets[i], &byte, 1, 0) == 0)
            ++closedByServer;
    }
    EXPECT_EQ(closedByServer, 3);
    EXPECT_EQ(server->refusedConnectionCount(), 3);
    for (int fd : sockets)
        ::close(fd);
}

// A client that made its address's share of connections and left them
// kept alive (curl keeps them for reuse) is not locked out until they time
// out: the longest idle one gives way to the new connection. Connections that
// never sent a request keep their places (the test above).
TEST_F(HTTPServerTest, AFullAddressGivesUpAnIdleKeptAliveConnectionForANewOne)
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty())
        GTEST_SKIP() << "openssl is not installed";
    ZRHTTPServerLimits limits;
    limits.maximumConnectionsPerAddress = 3;
    startServer(limits);
    std::vector<std::unique_ptr<QProcess>> clients;
    for (int i = 0; i < 3; ++i) {
        auto client = std::make_unique<QProcess>();
        client->start(openssl,
            {QStringLiteral("s_client"), QStringLiteral("-quiet"), QStringLiteral("-no_ign_eof"), QStringLiteral("-connect"),
                QStringLiteral("127.0.0.1:%1").arg(server->port()), QStringLiteral("-cert"),
                zr::test::homePath(QStringLiteral("client/certificate.pem")), QStringLiteral("-key"),
                zr::test::homePath(QStringLiteral("client/key.pem"))});
        ASSERT_TRUE(client->waitForStarted(10000));
        client->write(QStringLiteral("GET /kept%1 HTTP/1.1\r\nHost: peer\r\n\r\n").arg(i).toUtf8());
        QByteArray answer;
        for (int wait = 0; wait < 100 && !answer.contains("answered /kept"); ++wait) {
            client->waitForReadyRead(200);
            answer += client->readAllStandardOutput();
        }
        ASSERT_TRUE(answer.contains("answered /kept")) << answer.toStdString();
        // Still open: the connection waits for its next request.
        EXPECT_EQ(client->state(), QProcess::Running);
        clients.push_back(std::move(client));
    }
    const ZRHTTPResult fourth = zr::http::send(request("/fourth"));
    EXPECT_EQ(fourth.response.statusCode(), 200) << fourth.error.debugDescription().toStdString();
    EXPECT_EQ(server->refusedConnectionCount(), 0);
    // The oldest idle one was closed by the server.
    EXPECT_TRUE(clients.front()->waitForFinished(10000));
    for (const auto& client : clients) {
        client->closeWriteChannel();
        if (!client->waitForFinished(10000))
            client->kill();
        client->waitForFinished(5000);
    }
}

TEST_F(HTTPServerTest, ATakenPortFailsToStartWithItsSystemError)
{
    startServer();
    ZRHTTPServer second([](const ZRHTTPServerRequest&) { return ZRHTTPServerResponse::withStatus(200); },
        serverIdentity.certificatePEM, serverIdentity.privateKeyPEM);
    ZRError error;
    EXPECT_FALSE(second.start(server->port(), &error, QStringLiteral("127.0.0.1")));
    EXPECT_EQ(error.code(), EADDRINUSE);
    server->stop();
    EXPECT_TRUE(second.start(0, &error, QStringLiteral("127.0.0.1")));
}

// The real client of TLS: openssl s_client sees our certificate and at least
// TLS 1.2; TLS 1.1 gets no session.
TEST_F(HTTPServerTest, OpenSSLSeesOurCertificateAndNoOldProtocol)
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty())
        GTEST_SKIP() << "openssl is not installed";
    startServer();
    const auto run = [&](const QStringList& extra) {
        QProcess client;
        client.start(openssl,
            QStringList{QStringLiteral("s_client"), QStringLiteral("-connect"),
                QStringLiteral("127.0.0.1:%1").arg(server->port()), QStringLiteral("-showcerts")}
                + extra);
        client.closeWriteChannel();
        client.waitForFinished(60000);
        return client.readAllStandardOutput();
    };
    const QByteArray modern = run({});
    const QByteArray shown = modern.mid(modern.indexOf("-----BEGIN CERTIFICATE-----"));
    EXPECT_TRUE(shown.startsWith(serverIdentity.certificatePEM.trimmed())) << modern.toStdString();
    const QByteArray old = run({QStringLiteral("-tls1_1")});
    EXPECT_FALSE(old.contains("-----BEGIN CERTIFICATE-----"));
}

} // namespace
