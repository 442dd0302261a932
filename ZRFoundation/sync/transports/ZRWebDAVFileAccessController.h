#pragma once

#include "ZRFoundation/sync/transports/ZRFileAccessController.h"
#include "platform/http/ZRWebDAVClient.h"

#include <QUrl>

#include <chrono>
#include <memory>

// The transport of a library folder reached over WebDAV: a WebDAV server, or
// the shared folder a paired computer serves. The library is the base
// address itself ("/"). Every operation runs on a background queue and calls
// its completion there, once (a nil completion is skipped). Failures are the
// client's errors, handed on unchanged: an answer outside 2xx carries its HTTP
// status as the code (401, 403, 404, 405, 409...).
//
// Servers are verified against the system's authorities; a server with a
// self-signed certificate is reached only once that certificate is pinned.
class ZRWebDAVFileAccessController : public ZRSymmetricFileAccessController {
public:
    // The host (a name or an IPv4 address) on the port.
    static std::shared_ptr<ZRWebDAVFileAccessController> createWithHost(const QString& host, int port);
    // An IPv4 address as for a host; an IPv6 address (with its zone, if any)
    // in brackets with its "%" escaped; anything else as a host name.
    static std::shared_ptr<ZRWebDAVFileAccessController> createWithAddress(const QString& address, int port);
    // Null for an address that is not http or https with a host.
    static std::shared_ptr<ZRWebDAVFileAccessController> createWithURL(const QUrl& baseURL);

    // The base address a host or address with a port makes: https, since
    // credentials and the library travel in it.
    static QUrl baseURLForAddress(const QString& address, int port);

    const ZRWebDAVClient& client() const { return *m_client; }
    // Every later request carries Basic authorization with these credentials.
    void setAuthorizationHeaderWithUsername(const QString& user, const QString& password);
    // The one certificate the server may present (PEM or DER).
    void setPinnedCertificate(const QByteArray& certificate);
    // What this computer presents when the server asks for a certificate.
    void setClientIdentity(const QByteArray& certificatePEM, const QByteArray& privateKeyPEM);
    // Addresses the host is known to be at, tried before its name is looked
    // up; the name stays in the base address and names the server to TLS.
    void setConnectAddresses(const QStringList& addresses);

    // One JSON request to a path below the base address; the completion gets
    // the parsed answer, the HTTP status (0 without an answer) and the error.
    using ZRJSONRequestCompletion = std::function<void(const QVariant& json, int statusCode, const ZRError& error)>;
    void makeRequest(const QByteArray& method, const QString& path, const QVariant& parameters,
        ZRJSONRequestCompletion completion);
    void makeRequest(const QByteArray& method, const QString& path, const QVariant& parameters,
        std::chrono::milliseconds timeout, ZRJSONRequestCompletion completion);

    // Only logs: the controller holds no connection of its own.
    void disconnect();

    // The base address: each WebDAV remote keeps its own last sync date.
    QString identifier() const override;
    QString remoteLibraryPath() const override { return QStringLiteral("/"); }

    // A one-level listing. Entries whose properties carry a content length are
    // files of that size; others, and every collection, are folders.
    void loadMetadataForRemoteFilePath(const QString& path, ZRMetadataCompletion completion) override;
    // PUT streamed from the local file, then the properties of the remote
    // path as the client gives them. A file that cannot be opened answers at
    // once on the calling thread, before any request. Options and progress are
    // ignored.
    using ZRFileAccessController::sendFileAtPath;
    void sendFileAtPath(const QString& localPath, const QString& remotePath, ZRFileAccessOptions options,
        ZRMetadataCompletion completion, ZRProgressCallback progress) override;
    void deleteFileAtRemotePath(const QString& remotePath, ZRDeleteCompletion completion) override;
    // MKCOL (one level), then the properties of the folder.
    using ZRFileAccessController::createRemoteDirectoryAtPath;
    void createRemoteDirectoryAtPath(const QString& remotePath, ZRMetadataCompletion completion) override;
    // GET into a file renamed into place once complete; a failure leaves no
    // file behind. Revision, options and progress are ignored.
    using ZRFileAccessController::loadFileAtRemotePath;
    void loadFileAtRemotePath(const QString& remotePath, const QString& revision, const QString& localPath,
        ZRFileAccessOptions options, ZRMetadataCompletion completion, ZRProgressCallback progress) override;

    // Account names, space and searches are not offered: the base answers
    // "not supported" at once, so a caller waiting on one never hangs.
    void updateAuthorizationStatus() override { }

    // The metadata entry of one listing entry, by the rule above.
    static QVariantMap metadataForEntry(const ZRWebDAVEntry& entry);

private:
    explicit ZRWebDAVFileAccessController(const QUrl& baseURL);

    std::shared_ptr<ZRWebDAVClient> m_client;
};
