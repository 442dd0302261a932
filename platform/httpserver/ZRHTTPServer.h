#pragma once

#include "platform/core/ZRError.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

// One request as the server read it. The target is the request line's, as
// sent (not decoded).
struct ZRHTTPServerRequest {
    using Header = QPair<QByteArray, QByteArray>;
    QByteArray method;
    QByteArray target;
    QList<Header> headers;
    QByteArray body;
    // The caller's numeric address (IPv4-mapped addresses given as IPv4).
    QString peerAddress;
    // The DER of the certificate the caller presented, empty when none.
    QByteArray peerCertificate;

    // The first value of the header (name compared without case); null when absent.
    QByteArray header(const QByteArray& name) const;
};

// One answer. With `filePath` the body is streamed from that file (and
// `body` is ignored); an answer to HEAD carries the length but no body.
struct ZRHTTPServerResponse {
    using Header = QPair<QByteArray, QByteArray>;
    int status = 200;
    QList<Header> headers;
    QByteArray body;
    QString filePath;

    static ZRHTTPServerResponse withStatus(int status, QByteArray body = {});
};

// What one connection may cost the server. Input from the network is hostile:
// every read and write is bounded in size and time, and the connections of
// one address are bounded in number.
struct ZRHTTPServerLimits {
    // The request line and headers together.
    qsizetype maximumHeaderBytes = 16 * 1024;
    qint64 maximumBodyBytes = 1024 * 1024;
    std::chrono::seconds handshakeTimeout{10};
    // For a whole request to arrive once its first byte is awaited, and for
    // a kept-alive connection to send its next one.
    std::chrono::seconds readTimeout{30};
    // For a whole answer to leave.
    std::chrono::seconds writeTimeout{600};
    int maximumConnectionsPerAddress = 8;
    int maximumConnections = 64;
    int threads = 4;
};

// An HTTP/1.1 server over TLS only (1.2 or later): a client that does not
// speak TLS gets no HTTP answer. It presents its certificate and asks the
// client for one, accepting any (or none): the handler decides what a
// caller's certificate is worth. Requests are answered by the handler, on the
// server's threads; a request beyond the limits is answered 431 or 413 (or
// not at all, for a time-out) and its connection closed.
class ZRHTTPServer {
public:
    using Handler = std::function<ZRHTTPServerResponse(const ZRHTTPServerRequest& request)>;

    ZRHTTPServer(Handler handler, QByteArray certificatePEM, QByteArray privateKeyPEM, ZRHTTPServerLimits limits = {});
    ~ZRHTTPServer();
    ZRHTTPServer(const ZRHTTPServer&) = delete;
    ZRHTTPServer& operator=(const ZRHTTPServer&) = delete;

    // Listens on every address (IPv6 and IPv4) of the port, or on `address`
    // when given. Fails with the POSIX domain and the system's code (EADDRINUSE
    // for a taken port).
    bool start(quint16 port, ZRError* error, const QString& address = QString());
    void stop();
    bool isRunning() const;
    quint16 port() const;

    // Connections closed unanswered because their address had too many.
    int refusedConnectionCount() const;

    // The running server's insides, shared with its connections.
    struct State;

private:
    std::shared_ptr<State> d;
};
