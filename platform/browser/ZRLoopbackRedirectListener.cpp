/*
 * Runs a one-path HTTP server on a thread of its own. listen() makes the socket and the wake-up
 * pipe and then starts the thread, whose run() loop accepts one connection at a time and lets
 * serve() read, check and answer it. close() writes to the pipe to end that loop, joins the thread
 * and only then releases the descriptors; after that, listen() can start again on a new port.
 */
#include "platform/browser/ZRLoopbackRedirectListener.h"

#include <QList>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr auto connectionDeadline = std::chrono::seconds(5);

QByteArray answer(int status, const QByteArray& reason, const QByteArray& body)
{
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason
        + "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\nConnection: close\r\n"
          "Content-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// send may take only part of the data, so the rest goes out from the offset reached. MSG_NOSIGNAL
// turns a peer that has gone into an error return; without it SIGPIPE could end the process.
void sendAll(int fd, const QByteArray& data)
{
    qsizetype sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(fd, data.constData() + sent, size_t(data.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += n;
    }
}

// The request head up to the blank line; empty when the peer closed, was too
// slow or sent too much (`tooLarge`).
QByteArray readHead(int fd, bool& tooLarge)
{
    QByteArray head;
    // One deadline covers the whole head: each poll waits only for what is left of it, so a client
    // sending a byte every second is dropped after 5 seconds rather than renewing its time.
    const auto deadline = std::chrono::steady_clock::now() + connectionDeadline;
    char buffer[1024];
    while (!head.contains("\r\n\r\n")) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return {};
        pollfd poller{fd, POLLIN, 0};
        if (::poll(&poller, 1, int(left.count())) <= 0)
            return {};
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return {};
        head.append(buffer, n);
        // Tested before the loop looks for the blank line again, so a complete head above 8192
        // bytes is refused too.
        if (head.size() > ZRLoopbackRedirectListener::maximumHeadSize) {
            tooLarge = true;
            return {};
        }
    }
    return head.left(head.indexOf("\r\n\r\n"));
}

// serve() appends the target directly to the port, so it has to begin with a slash: after port
// 5000, the target 1/x would read as port 50001. The cast keeps bytes above 0x7f from counting as
// control characters where char is signed.
bool isPlainTarget(const QByteArray& target)
{
    if (!target.startsWith('/'))
        return false;
    for (const char c : target)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f)
            return false;
    return true;
}

} // namespace

// The mutex guards socket, pipe, port and thread between callers. The listener's thread reads
// without it: path, page and handler are fixed at construction, and the descriptors and port are
// set before it starts and stay until it is joined.
struct ZRLoopbackRedirectListener::State {
    QString path;
    QByteArray page;
    Handler handler;
    std::mutex mutex;
    int socket = -1;
    int wakePipe[2] = {-1, -1};
    quint16 port = 0;
    std::thread thread;

    void serve(int fd);
    void run();
};

void ZRLoopbackRedirectListener::State::serve(int fd)
{
    bool tooLarge = false;
    const QByteArray head = readHead(fd, tooLarge);
    if (tooLarge)
        return sendAll(fd, answer(431, "Request Header Fields Too Large", {}));
    if (head.isEmpty())
        return;
    // readHead() cuts off the blank line, so a request without header fields has no line end left.
    const qsizetype lineEnd = head.indexOf("\r\n");
    const QList<QByteArray> requestLine = (lineEnd < 0 ? head : head.left(lineEnd)).split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.") || !isPlainTarget(requestLine[1]))
        return sendAll(fd, answer(400, "Bad Request", {}));
    const QByteArray& target = requestLine[1];
    const QUrl url(QStringLiteral("http://127.0.0.1:%1").arg(port) + QString::fromLatin1(target), QUrl::StrictMode);
    // path() leaves out the query and decodes percent escapes: for the path /done, both
    // /done?code=1 and /d%6Fne match. Tested before the method, so a POST to another path gets
    // 404, not 405.
    if (!url.isValid() || url.path() != path)
        return sendAll(fd, answer(404, "Not Found", {}));
    if (requestLine[0] != "GET")
        return sendAll(fd, answer(405, "Method Not Allowed", {}));
    // Handed on before the answer goes out, so whoever has read the answer
    // knows the handler has run.
    if (handler)
        handler(url);
    sendAll(fd, answer(200, "OK", page));
}

void ZRLoopbackRedirectListener::State::run()
{
    for (;;) {
        pollfd pollers[2] = {{socket, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
        if (::poll(pollers, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Looked at before the socket, so that connections still queued do not hold up close().
        if (pollers[1].revents != 0)
            return;
        if ((pollers[0].revents & POLLIN) == 0)
            continue;
        const int fd = ::accept4(socket, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        serve(fd);
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }
}

ZRLoopbackRedirectListener::ZRLoopbackRedirectListener(QString path, QByteArray page, Handler handler)
    : d(std::make_unique<State>())
{
    d->path = path.startsWith(u'/') ? std::move(path) : QStringLiteral("/") + path;
    d->page = std::move(page);
    d->handler = std::move(handler);
}

ZRLoopbackRedirectListener::~ZRLoopbackRedirectListener()
{
    close();
}

bool ZRLoopbackRedirectListener::listen(ZRError* error)
{
    const std::lock_guard lock(d->mutex);
    if (d->socket >= 0)
        return true;
    auto fail = [&](const char* what) {
        // Saved first, since the calls below may change errno.
        const int code = errno;
        zrSetError(error,
            ZRError(QStringLiteral("NSPOSIXErrorDomain"), code,
                QStringLiteral("The sign-in listener could not %1: %2")
                    .arg(QString::fromLatin1(what), QString::fromLocal8Bit(std::strerror(code)))));
        if (d->socket >= 0)
            ::close(d->socket);
        d->socket = -1;
        return false;
    };
    d->socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (d->socket < 0)
        return fail("make its socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(d->socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return fail("bind to 127.0.0.1");
    if (::listen(d->socket, 8) != 0)
        return fail("listen");
    socklen_t length = sizeof address;
    if (::getsockname(d->socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return fail("find its port");
    if (::pipe2(d->wakePipe, O_CLOEXEC) != 0)
        return fail("make its wake-up pipe");
    d->port = ntohs(address.sin_port);
    d->thread = std::thread([state = d.get()] { state->run(); });
    return true;
}

QUrl ZRLoopbackRedirectListener::redirectURL() const
{
    const std::lock_guard lock(d->mutex);
    if (d->socket < 0)
        return {};
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(d->port).arg(d->path));
}

quint16 ZRLoopbackRedirectListener::port() const
{
    const std::lock_guard lock(d->mutex);
    return d->port;
}

void ZRLoopbackRedirectListener::close()
{
    std::thread thread;
    {
        const std::lock_guard lock(d->mutex);
        if (d->socket < 0)
            return;
        const char wake = 1;
        static_cast<void>(::write(d->wakePipe[1], &wake, 1));
        thread = std::move(d->thread);
    }
    // Joined without the lock: a handler still running may call redirectURL() or port(), which
    // take it, and both threads would otherwise wait for ever.
    if (thread.joinable())
        thread.join();
    const std::lock_guard lock(d->mutex);
    ::close(d->socket);
    ::close(d->wakePipe[0]);
    ::close(d->wakePipe[1]);
    d->socket = -1;
    d->wakePipe[0] = d->wakePipe[1] = -1;
}
