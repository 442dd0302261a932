/*
 * Serves prepared HTTP answers from a thread of its own. The constructor starts that thread and
 * blocks until the port is known. On the thread, each accepted socket gets a Connection, which
 * parses one request at a time, asks State::answerFor for the answer and writes it back. The
 * test's thread and the server's thread meet in State, where the mutex guards the port, the
 * answers, the handler and the request log. The destructor ends the event loop and joins the
 * thread, so the port is closed once it returns.
 */
#include "tests/platform/http/LoopbackHTTPServer.h"

#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <condition_variable>
#include <mutex>

namespace zr::test {

namespace {

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

// Names match without regard to case and the first match wins. A header that is absent and one
// that is empty both come back empty.
QByteArray headerOf(const QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& name)
{
    for (const auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return {};
}

} // namespace

RecordedAnswer RecordedAnswer::fromRawText(const QByteArray& raw)
{
    RecordedAnswer answer;
    // Recorded files may end their lines with CRLF or with a bare LF. The blank line is 4 bytes
    // long in the first form and 2 in the second, and without one the whole text is head.
    qsizetype end = raw.indexOf("\r\n\r\n");
    qsizetype separator = 4;
    if (end < 0) {
        end = raw.indexOf("\n\n");
        separator = 2;
    }
    const QByteArray head = end < 0 ? raw : raw.left(end);
    answer.body = end < 0 ? QByteArray() : raw.mid(end + separator);
    const QList<QByteArray> lines = head.split('\n');
    // "HTTP/1.1 404 Not Found" splits at the spaces and field 1 gives 404. A missing or unreadable
    // field gives status 0.
    const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
    answer.status = statusLine.value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        // respond() writes a Content-Length of its own, so a recorded one would go out twice.
        // Lines without a name before a colon are passed over.
        if (colon > 0 && line.left(colon).compare("Content-Length", Qt::CaseInsensitive) != 0)
            answer.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return answer;
}

RecordedAnswer RecordedAnswer::fromFile(const QString& path)
{
    QFile file(path);
    // Ends the test program, so a missing recording cannot pass for an empty answer.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing recorded answer %s", qPrintable(path));
    return fromRawText(file.readAll());
}

RecordedAnswer RecordedAnswer::redirect(int status, const QByteArray& location)
{
    RecordedAnswer answer;
    answer.status = status;
    answer.headers = {{"Location", location}, {"Content-Type", "text/html"}};
    // The body is not empty, so a client that follows the redirect meets bytes that must not end
    // up in its final result.
    answer.body = "<html><body>moved</body></html>";
    return answer;
}

RecordedAnswer RecordedAnswer::text(int status, const QByteArray& contentType, const QByteArray& body)
{
    RecordedAnswer answer;
    answer.status = status;
    answer.headers = {{"Content-Type", contentType}};
    answer.body = body;
    return answer;
}

QByteArray RecordedRequest::header(const QByteArray& name) const
{
    return headerOf(headers, name);
}

struct LoopbackHTTPServer::State {
    mutable std::mutex mutex;
    std::condition_variable ready;
    quint16 port = 0;
    // The condition the constructor waits on. It covers a notification sent before the wait
    // begins, and a wake-up without one.
    bool started = false;
    QMap<QByteArray, RecordedAnswer> answers;
    Handler handler;
    QList<RecordedRequest> requests;
    QThread* thread = nullptr;

    // Runs on the server's thread. The request is logged before its answer exists, so a client
    // that holds an answer will find its request in requests().
    RecordedAnswer answerFor(const RecordedRequest& request)
    {
        Handler current;
        {
            std::lock_guard lock(mutex);
            requests.append(request);
            current = handler;
            if (!current) {
                const auto found = answers.constFind(request.path());
                if (found != answers.constEnd())
                    return *found;
                return RecordedAnswer::text(404, "text/plain", "not found");
            }
        }
        // Called on a copy and without the lock, so a handler may itself call requests() or
        // setAnswer(); with the mutex held that would deadlock.
        return current(request);
    }
};

namespace {

// Reads requests off one connection and answers them in turn.
class Connection : public QObject {
public:
    Connection(QTcpSocket* socket, std::function<RecordedAnswer(const RecordedRequest&)> answer)
        : m_socket(socket)
        , m_answer(std::move(answer))
    {
        // The socket owns this object. When the peer disconnects, deleteLater on the socket takes
        // both away, and pending timers bound to this object go with them.
        setParent(socket);
        connect(socket, &QTcpSocket::readyRead, this, [this] { readMore(); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

private:
    void readMore()
    {
        m_buffer += m_socket->readAll();
        // While an answer is under way the bytes are only gathered; done() parses them afterwards.
        if (m_busy)
            return;
        parse();
    }

    void parse()
    {
        const qsizetype headEnd = m_buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        RecordedRequest request;
        const QList<QByteArray> lines = m_buffer.left(headEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0)
                request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        const qsizetype length = request.header("Content-Length").toLongLong();
        // Nothing has been taken from the buffer yet, so an incomplete body just waits for the
        // next readyRead and is parsed from the start again. Without a Content-Length the length
        // is 0.
        if (m_buffer.size() < headEnd + 4 + length)
            return;
        request.body = m_buffer.mid(headEnd + 4, length);
        request.receivedAt = std::chrono::steady_clock::now();
        request.peerPort = m_socket->peerPort();
        // Removes this request alone. Bytes of a following one stay in the buffer for done().
        m_buffer.remove(0, headEnd + 4 + length);
        m_closeAfter = request.header("Connection").compare("close", Qt::CaseInsensitive) == 0;
        m_busy = true;
        respond(m_answer(request), request.method == "HEAD");
    }

    void respond(const RecordedAnswer& answer, bool headOnly)
    {
        // The busy mark stays set here, so nothing more is answered on this connection.
        if (answer.dropConnection) {
            m_socket->abort();
            return;
        }
        // The answer is captured by value because the caller's copy is gone when the timer fires,
        // even with a delay of 0.
        QTimer::singleShot(answer.headDelay, this, [this, answer, headOnly] {
            QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + reasonPhrase(answer.status)
                + "\r\n";
            for (const auto& header : answer.headers)
                head += header.first + ": " + header.second + "\r\n";
            // A HEAD request is told the length of the body too, but gets none of it.
            head += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n\r\n";
            // A whole answer goes out in one write: a body written after its
            // head would wait for the client's delayed acknowledgement of the
            // head (Nagle's algorithm), 40 ms an answer.
            if (answer.chunkSize <= 0 && !headOnly)
                head += answer.body;
            m_socket->write(head);
            if (headOnly || answer.body.isEmpty() || answer.chunkSize <= 0) {
                done();
                return;
            }
            sendChunk(answer, 0);
        });
    }

    void sendChunk(const RecordedAnswer& answer, qsizetype offset)
    {
        // The client may have hung up during the pause, which ends the sending.
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            return;
        m_socket->write(answer.body.mid(offset, answer.chunkSize));
        // Pushes the piece out now, so that the client sees separate arrivals.
        m_socket->flush();
        const qsizetype next = offset + answer.chunkSize;
        // A body of 1000 bytes in pieces of 10 takes 100 writes with 99 pauses, as no pause
        // follows the last piece.
        if (next >= answer.body.size()) {
            done();
            return;
        }
        QTimer::singleShot(answer.chunkDelay, this, [this, answer, next] { sendChunk(answer, next); });
    }

    void done()
    {
        m_busy = false;
        if (m_closeAfter) {
            m_socket->disconnectFromHost();
            return;
        }
        // Bytes gathered while busy have had their readyRead already, so no signal would come to
        // start this parse.
        if (!m_buffer.isEmpty())
            parse();
    }

    QTcpSocket* m_socket;
    std::function<RecordedAnswer(const RecordedRequest&)> m_answer;
    QByteArray m_buffer;
    bool m_busy = false;
    bool m_closeAfter = false;
};

} // namespace

LoopbackHTTPServer::LoopbackHTTPServer()
    : d(std::make_shared<State>())
{
    // The thread holds the state through its own shared pointer and does not touch the server
    // object.
    const std::shared_ptr<State> state = d;
    d->thread = QThread::create([state] {
        QTcpServer server;
        // Port 0 lets the system choose a free port, so several servers can run side by side.
        if (!server.listen(QHostAddress::LocalHost, 0))
            qFatal("the loopback server cannot listen");
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&server, state] {
            // One newConnection signal can stand for several waiting sockets, hence the loop.
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                new Connection(socket, [state](const RecordedRequest& request) { return state->answerFor(request); });
            }
        });
        {
            std::lock_guard lock(state->mutex);
            state->port = server.serverPort();
            state->started = true;
        }
        state->ready.notify_all();
        // quit() on the thread ends this loop.
        QEventLoop loop;
        loop.exec();
        server.close();
    });
    d->thread->start();
    std::unique_lock lock(d->mutex);
    d->ready.wait(lock, [this] { return d->started; });
}

LoopbackHTTPServer::~LoopbackHTTPServer()
{
    d->thread->quit();
    // The listener and its sockets live on the thread's stack and die there, so the wait has to
    // come before the thread object is deleted.
    d->thread->wait();
    delete d->thread;
}

quint16 LoopbackHTTPServer::port() const
{
    std::lock_guard lock(d->mutex);
    return d->port;
}

QString LoopbackHTTPServer::baseAddress() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

QUrl LoopbackHTTPServer::url(const QString& target) const
{
    return QUrl(baseAddress() + target);
}

void LoopbackHTTPServer::setAnswer(const QByteArray& path, const RecordedAnswer& answer)
{
    std::lock_guard lock(d->mutex);
    d->answers.insert(path, answer);
}

void LoopbackHTTPServer::setHandler(Handler handler)
{
    std::lock_guard lock(d->mutex);
    d->handler = std::move(handler);
}

QList<RecordedRequest> LoopbackHTTPServer::requests() const
{
    std::lock_guard lock(d->mutex);
    // Returns a snapshot; later requests do not change the list a test already holds.
    return d->requests;
}

void LoopbackHTTPServer::clearRequests()
{
    std::lock_guard lock(d->mutex);
    d->requests.clear();
}

} // namespace zr::test
