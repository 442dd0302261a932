#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

// One HTTP request as the HTTP layer sends it. Header names compare without
// regard to case.
class ZRHTTPRequest {
public:
    using Header = QPair<QByteArray, QByteArray>;

    ZRHTTPRequest() = default;
    explicit ZRHTTPRequest(QUrl url, std::chrono::milliseconds timeout = defaultTimeout);

    // The default idle time-out: a connection that is not made, or a transfer
    // that moves no byte, for this long fails.
    static constexpr std::chrono::milliseconds defaultTimeout{20000};
    // The longest any transfer may take, whatever arrives.
    static constexpr std::chrono::milliseconds defaultMaximumDuration{std::chrono::hours(1)};
    // The most a body may hold, kept in memory or written to a file.
    static constexpr qint64 defaultMaximumBodySize = 256LL * 1024 * 1024;

    QUrl url;
    QByteArray method = "GET";
    QByteArray body;
    std::chrono::milliseconds timeout = defaultTimeout;
    std::chrono::milliseconds maximumDuration = defaultMaximumDuration;
    bool followsRedirects = true;
    int maximumRedirects = 20;
    qint64 maximumBodySize = defaultMaximumBodySize;
    // For addresses that pages or answers named: every hop, as connected,
    // whose peer is a loopback or link-local address (this machine, or the
    // local link) fails with ZRHTTPErrorLocalAddressRefused. Hops to
    // trustedOrigin (scheme, host and port), the service address the
    // configuration gave, are exempt.
    bool refusesLocalPeers = false;
    QUrl trustedOrigin;
    // Whether the transfer keeps the cookies its answers set in the shared
    // jar (ZRHTTPCookieJar) and sends back those the jar holds for each hop.
    // A request that carries its own "Cookie" header sends only that one.
    bool usesCookieJar = true;

    // When set, the body is read from this file as it is sent (never held in
    // memory) and `body` is ignored; a file that cannot be opened fails the
    // request with ZRHTTPErrorCannotOpenFile before anything is sent.
    QString bodyFilePath;
    // A multipart form of one file part: its bytes are streamed from `path`
    // as they are sent (never held in memory), with the part's name, file
    // name and content type, and its length told in advance. When set, `body`
    // and `bodyFilePath` are ignored and the method is POST unless another
    // one is given; a file that cannot be opened fails the request with
    // ZRHTTPErrorCannotOpenFile before anything is sent.
    struct MultipartFilePart {
        QByteArray name;
        QString fileName;
        QByteArray contentType;
        QString path;
    };
    std::optional<MultipartFilePart> multipartFile;
    // Told on the transferring thread as the request body goes out: the bytes
    // sent so far and those expected in all (0 while unknown).
    std::function<void(qint64 sent, qint64 total)> uploadProgress;
    // When set (PEM or DER), the server must present exactly this certificate:
    // it takes the place of the system's authorities and of the host name
    // check, for a server whose self-signed certificate was pinned. Any other
    // certificate fails the request with ZRHTTPErrorServerCertificateChanged
    // before anything is sent. Without it, servers are verified against the
    // system's authorities.
    QByteArray pinnedCertificate;
    // This computer's certificate and key (PEM), presented when the server
    // asks for a client certificate.
    QByteArray clientCertificatePEM;
    QByteArray clientPrivateKeyPEM;
    // Addresses (IPv4 or IPv6 texts) the URL's host is known to be at, for a
    // host whose name this computer may not resolve (a ".local" name without
    // multicast DNS in the resolver): each is tried in order, then the name
    // itself. The URL's host still goes into the Host header, the server name
    // of TLS and its certificate checks. Only hops to the URL's own origin
    // use them; texts that are no address are passed over. Trying the next
    // one follows only a failure to connect.
    QStringList connectAddresses;

    // Replaces every header of that name; an empty value removes them.
    void setHeader(const QByteArray& name, const QByteArray& value);
    // The first value of the header; a null array when absent.
    QByteArray header(const QByteArray& name) const;
    const QList<Header>& headers() const { return m_headers; }

private:
    QList<Header> m_headers;
};
