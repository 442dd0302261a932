#pragma once

#include "platform/core/ZRError.h"
#include "platform/http/ZRHTTPRequest.h"
#include "platform/http/ZRHTTPResponse.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>

// The one HTTP client of the system, on libcurl. Every transfer blocks the
// calling thread (run it on a worker queue, never on the main thread) and
// speaks only http and https, redirects included. A redirect from https to
// http is refused, and one to another scheme, host or port goes on without the
// request's credentials (see redirectTreatment).
//
// Errors have the domain ZRHTTPErrorDomain and the codes below; a status code
// of any kind is an answer, not an error: callers decide what a 404 means.
inline const QString ZRHTTPErrorDomain = QStringLiteral("ZRHTTPErrorDomain");

enum ZRHTTPErrorCode : qint64 {
    ZRHTTPErrorUnknown = -1,
    ZRHTTPErrorCancelled = -999,
    ZRHTTPErrorBadURL = -1000,
    ZRHTTPErrorTimedOut = -1001,
    ZRHTTPErrorUnsupportedURL = -1002,
    ZRHTTPErrorCannotFindHost = -1003,
    ZRHTTPErrorCannotConnectToHost = -1004,
    ZRHTTPErrorNetworkConnectionLost = -1005,
    ZRHTTPErrorTooManyRedirects = -1007,
    ZRHTTPErrorBadServerResponse = -1011,
    ZRHTTPErrorLocalAddressRefused = -1021,
    ZRHTTPErrorInsecureRedirect = -1022,
    ZRHTTPErrorSecureConnectionFailed = -1200,
    ZRHTTPErrorServerCertificateChanged = -1206,
    ZRHTTPErrorCannotOpenFile = -3001,
    ZRHTTPErrorDataLengthExceedsMaximum = -1103,
    ZRHTTPErrorCannotCreateFile = -3000,
    ZRHTTPErrorCannotWriteToFile = -3003,
};

// Cancels a transfer from any thread; the transfer ends with
// ZRHTTPErrorCancelled within a fraction of a second.
class ZRHTTPCancellation {
public:
    void cancel() { m_cancelled.store(true); }
    bool isCancelled() const { return m_cancelled.load(); }

private:
    std::atomic<bool> m_cancelled{false};
};

// What a transfer tells as it goes, on the transferring thread, in this order:
// each redirect, the final answer's head, its body in pieces. Answering false
// stops the transfer there without an error (a stop at the headers).
class ZRHTTPTransferObserver {
public:
    virtual ~ZRHTTPTransferObserver() = default;
    // The request is about to follow the answer to `to`.
    virtual void willRedirect(const QUrl& to) { static_cast<void>(to); }
    virtual bool didReceiveResponse(const ZRHTTPResponse& response)
    {
        static_cast<void>(response);
        return true;
    }
    virtual bool didReceiveData(const char* bytes, qsizetype length)
    {
        static_cast<void>(bytes);
        static_cast<void>(length);
        return true;
    }
};

// How a transfer ended. `hasResponse` says whether an answer's head arrived;
// `stoppedByObserver` whether the observer ended it early.
struct ZRHTTPResult {
    ZRHTTPResponse response;
    bool hasResponse = false;
    bool stoppedByObserver = false;
    QByteArray data;
    // The file a download wrote (downloadToFile only).
    QString filePath;
    ZRError error;
};

// Where a download puts its body. `destination` is asked once the final
// answer's head is there; an empty answer fails the download with
// ZRHTTPErrorCannotCreateFile. Without `overwrite`, an existing file at the
// path fails it likewise (the file is never touched). With `overwrite`, the
// body is written beside the existing file and replaces it only once the
// download succeeded. With `deleteOnFailure`, a failed or cancelled download
// of a new file removes what it wrote.
struct ZRHTTPFileDestination {
    std::function<QString(const ZRHTTPResponse& response)> destination;
    bool overwrite = false;
    bool deleteOnFailure = true;
};

// What a transfer does with a redirect; see zr::http::redirectTreatment.
enum class ZRHTTPRedirectTreatment { KeepCredentials, DropCredentials, Refuse };

namespace zr::http {

// Sends the request; the body is kept in memory up to the request's
// maximumBodySize (a longer one fails with ZRHTTPErrorDataLengthExceedsMaximum).
// The observer, when given, hears everything too, and may stop the transfer.
ZRHTTPResult send(const ZRHTTPRequest& request, ZRHTTPTransferObserver* observer = nullptr,
    const ZRHTTPCancellation* cancellation = nullptr);

// Streams the body of the final answer into a file; nothing is kept in memory.
// The file holds at most the request's maximumBodySize: a longer body fails
// with ZRHTTPErrorDataLengthExceedsMaximum, and its file goes as that of any
// failed download (a new one removed with `deleteOnFailure`, a replaced one
// left as it was).
ZRHTTPResult downloadToFile(const ZRHTTPRequest& request, const ZRHTTPFileDestination& destination,
    ZRHTTPTransferObserver* observer = nullptr, const ZRHTTPCancellation* cancellation = nullptr);

// The lowest-level form: everything goes to the observer.
ZRHTTPResult perform(const ZRHTTPRequest& request, ZRHTTPTransferObserver& observer,
    const ZRHTTPCancellation* cancellation = nullptr);

// What a transfer does with a redirect from `from` to `to`. A redirect from
// https to http is refused: what the request sends, and what it is answered,
// would cross the network in the clear. One to another scheme, host or port
// (a port left out counts as its scheme's) goes on without the headers that
// carry credentials (Authorization, Cookie, Proxy-Authorization): they belong
// to the server the caller addressed, not to whoever it redirects to. Once left
// behind they stay behind for the rest of the transfer, even should it come
// back to where it began.
ZRHTTPRedirectTreatment redirectTreatment(const QUrl& from, const QUrl& to);

// Whether an address that a page or an answer named may be fetched: http or
// https with a host that is neither "localhost" nor a loopback, link-local or
// unspecified literal (127.0.0.0/8, 0.0.0.0/8, 169.254.0.0/16, ::1, ::,
// fe80::/10, and those written as IPv4-mapped IPv6). Private ranges stay
// allowed: institutional proxies live there. A host name is not resolved
// here; refusesLocalPeers checks where it leads as it is connected.
bool isAcceptableRemoteAddress(const QUrl& url);
// Whether a numeric peer address (as connected) is loopback, link-local or
// unspecified.
bool isLocalPeerAddress(const QString& address);

// The DER form of a certificate given as PEM or DER; empty when it is neither.
QByteArray certificateDER(const QByteArray& certificate);
// The DER of the certificate the other side of an OpenSSL connection (an SSL
// pointer) presented; empty when it presented none.
QByteArray peerCertificateDER(void* openSSLConnection);

// "Basic " and the base64 of "user:password" (UTF-8).
QByteArray basicAuthorization(const QString& user, const QString& password);

} // namespace zr::http
