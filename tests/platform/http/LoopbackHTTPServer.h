#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

namespace zr::test {

// One answer the server gives, as recorded from a real service or written by
// a test.
struct RecordedAnswer {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Waits before the head is sent.
    std::chrono::milliseconds headDelay{0};
    // Sends the body in pieces of this size with a pause after each (a slow body).
    qsizetype chunkSize = 0;
    std::chrono::milliseconds chunkDelay{0};
    // Closes the connection without an answer.
    bool dropConnection = false;

    // A raw answer as a file holds it: status line, headers, blank line, body.
    // Content-Length is set again from the body.
    static RecordedAnswer fromRawText(const QByteArray& raw);
    static RecordedAnswer fromFile(const QString& path);
    static RecordedAnswer redirect(int status, const QByteArray& location);
    static RecordedAnswer text(int status, const QByteArray& contentType, const QByteArray& body);
};

struct RecordedRequest {
    QByteArray method;
    // The request target: path and query as sent.
    QByteArray target;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    std::chrono::steady_clock::time_point receivedAt;
    // The client's port: requests over one connection share it.
    quint16 peerPort = 0;

    QByteArray header(const QByteArray& name) const;
    QByteArray path() const { return target.split('?').first(); }
};

// An HTTP/1.1 server on 127.0.0.1 and a port of its own, running on a thread
// of its own so a test may block on requests to it. Answers come from the
// handler when one is set, else by path (the target without its query), else
// a 404. Connections are kept alive as HTTP/1.1 asks.
class LoopbackHTTPServer {
public:
    using Handler = std::function<RecordedAnswer(const RecordedRequest& request)>;

    LoopbackHTTPServer();
    ~LoopbackHTTPServer();
    LoopbackHTTPServer(const LoopbackHTTPServer&) = delete;
    LoopbackHTTPServer& operator=(const LoopbackHTTPServer&) = delete;

    quint16 port() const;
    // "http://127.0.0.1:<port>" followed by the target.
    QUrl url(const QString& target) const;
    QString baseAddress() const;

    void setAnswer(const QByteArray& path, const RecordedAnswer& answer);
    void setHandler(Handler handler);
    QList<RecordedRequest> requests() const;
    void clearRequests();

private:
    struct State;
    std::shared_ptr<State> d;
};

} // namespace zr::test
