/*
 * Runs a loopback redirect listener against real local connections, and checks which addresses
 * reach the browser opener. Each listener test passes a recorder's handler to a listener, calls
 * listen(), then sends requests through the HTTP client or as raw bytes, which allows malformed
 * ones. The reply is checked on the client side and the URLs handed on are checked in the
 * recorder. The browser test needs no listener: it swaps in an opener that only records.
 */
#include "platform/browser/ZRDefaultBrowser.h"
#include "platform/browser/ZRLoopbackRedirectListener.h"
#include "platform/http/ZRHTTPClient.h"

#include <gtest/gtest.h>

#include <QUrlQuery>

#include <arpa/inet.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// What the listener's handler heard.
class Heard {
public:
    // The returned handler keeps a pointer to this object, so a Heard has to be declared before
    // the listener that uses it and is then destroyed after it.
    ZRLoopbackRedirectListener::Handler handler()
    {
        return [this](const QUrl& url) {
            const std::lock_guard lock(m_mutex);
            m_urls.append(url);
        };
    }
    QList<QUrl> urls() const
    {
        const std::lock_guard lock(m_mutex);
        return m_urls;
    }

private:
    mutable std::mutex m_mutex;
    QList<QUrl> m_urls;
};

// Sends raw bytes and answers the status line of the reply.
QByteArray rawExchange(quint16 port, const QByteArray& bytes)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return {};
    }
    static_cast<void>(::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL));
    QByteArray reply;
    char buffer[4096];
    // Reads until the peer ends the connection, since no length is parsed. The sending side is
    // never shut down here, so a listener that kept the connection open would block the test.
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        reply.append(buffer, n);
    ::close(fd);
    // Without a CRLF, indexOf gives -1 and left(-1) is empty, so a connection closed without a
    // reply yields an empty array, as a failed connect does.
    return reply.left(reply.indexOf("\r\n"));
}

const QByteArray page = "<p>You may close this page.</p>";

} // namespace

TEST(LoopbackRedirectListener, TheCallbackPathIsAnsweredWithThePageAndHandedOnWithItsQuery)
{
    Heard heard;
    ZRLoopbackRedirectListener listener(QStringLiteral("/cb"), page, heard.handler());
    ZRError error;
    ASSERT_TRUE(listener.listen(&error)) << error.debugDescription().toStdString();
    const QUrl base = listener.redirectURL();
    EXPECT_EQ(base.host(), QStringLiteral("127.0.0.1"));
    EXPECT_NE(base.port(), 0);
    EXPECT_EQ(base.path(), QStringLiteral("/cb"));

    QUrl callback = base;
    // The %2B is an encoded plus sign. It must arrive still encoded, because a bare plus in a
    // query can be read as a space and would alter the token.
    callback.setQuery(QStringLiteral("oauth_token=t%2B1&oauth_verifier=v"));
    const ZRHTTPResult result = zr::http::send(ZRHTTPRequest(callback));
    ASSERT_TRUE(result.error.isNull()) << result.error.debugDescription().toStdString();
    EXPECT_EQ(result.response.statusCode(), 200);
    EXPECT_EQ(result.data, page);
    EXPECT_EQ(result.response.headerValue("Cache-Control"), QByteArray("no-store"));

    const QList<QUrl> urls = heard.urls();
    // Nothing waits here, so the handler must have run by the time the client has the complete
    // reply.
    ASSERT_EQ(urls.size(), 1);
    EXPECT_EQ(urls[0].query(QUrl::FullyEncoded), QStringLiteral("oauth_token=t%2B1&oauth_verifier=v"));
    EXPECT_EQ(QUrlQuery(urls[0]).queryItemValue(QStringLiteral("oauth_verifier")), QStringLiteral("v"));
}

TEST(LoopbackRedirectListener, AnythingButAGetOfThePathIsRefusedAndNotHandedOn)
{
    Heard heard;
    ZRLoopbackRedirectListener listener(QStringLiteral("/cb"), page, heard.handler());
    ASSERT_TRUE(listener.listen());
    // The path has to match exactly: /cbx is a 404 although it starts with /cb. In the last case
    // the header value alone fills maximumHeadSize, so the request line and header name push the
    // head over the limit.
    const struct {
        QByteArray request;
        QByteArray statusLine;
    } cases[] = {
        {"GET /other?oauth_verifier=v HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {"GET /cbx HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {"POST /cb?oauth_verifier=v HTTP/1.1\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 405 Method Not Allowed"},
        {"GET http://evil.example/cb HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"GET /cb\x01 HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"GARBAGE\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"GET /cb HTTP/1.1\r\nX: " + QByteArray(ZRLoopbackRedirectListener::maximumHeadSize, 'a') + "\r\n\r\n",
            "HTTP/1.1 431 Request Header Fields Too Large"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rawExchange(listener.port(), c.request), c.statusLine) << c.request.left(60).toStdString();
    EXPECT_TRUE(heard.urls().isEmpty());

    // A peer that goes away half-way leaves the listener serving others.
    EXPECT_EQ(rawExchange(listener.port(), "GET /cb"), QByteArray());
    EXPECT_EQ(rawExchange(listener.port(), "GET /cb?a=b HTTP/1.1\r\n\r\n"), QByteArray("HTTP/1.1 200 OK"));
    // The recorder still holds nothing from the refused requests, so the one URL is that of the
    // last request.
    EXPECT_EQ(heard.urls().size(), 1);
}

TEST(LoopbackRedirectListener, AClosedListenerTakesNoMoreConnections)
{
    Heard heard;
    // The path is given without its leading slash, which redirectURL() supplies.
    ZRLoopbackRedirectListener listener(QStringLiteral("cb"), page, heard.handler());
    ASSERT_TRUE(listener.listen());
    // The address is taken before close(), since redirectURL() is empty afterwards.
    const QUrl address = listener.redirectURL();
    EXPECT_EQ(address.path(), QStringLiteral("/cb"));
    listener.close();
    EXPECT_TRUE(listener.redirectURL().isEmpty());
    const ZRHTTPResult result = zr::http::send(ZRHTTPRequest(address, std::chrono::seconds(5)));
    EXPECT_EQ(result.error.code(), ZRHTTPErrorCannotConnectToHost);
    EXPECT_TRUE(heard.urls().isEmpty());
}

TEST(DefaultBrowser, OnlyWebAddressesAreHandedToTheOpener)
{
    QList<QUrl> opened;
    // The opener refers to a local list, so it has to be reset before the test ends.
    zr::browser::setOpener([&](const QUrl& url) {
        opened.append(url);
        return true;
    });
    const struct {
        const char* address;
        bool opens;
    } cases[] = {
        {"https://www.example.org/oauth/authorize?oauth_token=a", true},
        {"http://127.0.0.1:8080/x", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"--help", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zr::browser::openInDefaultBrowser(QUrl(QString::fromLatin1(c.address))), c.opens) << c.address;
    zr::browser::setOpener({});
    // Two of the six addresses may open. A refused one must return false without the opener being
    // called.
    EXPECT_EQ(opened.size(), 2);
}
