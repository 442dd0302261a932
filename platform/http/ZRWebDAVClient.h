#pragma once

#include "platform/core/ZRError.h"
#include "platform/http/ZRHTTPClient.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <chrono>
#include <mutex>
#include <optional>

// One entry of a WebDAV listing: its path relative to the client's base
// address (percent-decoded, without a leading "/"), whether it is a folder,
// and its properties by local name ("getcontentlength", "getlastmodified",
// "getetag", "getcontenttype", "resourcetype" as "collection" or empty...).
struct ZRWebDAVEntry {
    QString path;
    bool isCollection = false;
    QVariantMap properties;
};

// What a JSON request answered: the HTTP status (0 without an answer), the
// parsed body (null when there was none or it was not JSON) and the error.
struct ZRWebDAVJSONResult {
    int statusCode = 0;
    QVariant json;
    ZRError error;
};

// A WebDAV client over the system's HTTP layer. Every call blocks the
// calling thread. A status outside 2xx fails the call with an error of
// ZRHTTPErrorDomain whose code is that status (401, 403, 404, 405, 409...);
// transfer failures keep the HTTP layer's negative codes. Paths are relative
// to the base address; they are percent-escaped here.
//
// Servers are verified against the system's authorities unless a certificate
// is pinned, in which case only that certificate is accepted.
class ZRWebDAVClient {
public:
    // Answers larger than this are not parsed as listings or JSON.
    static constexpr qint64 maximumListingBytes = 64LL * 1024 * 1024;
    // Entries beyond this in one listing fail it: a server that lists more
    // than any library folder holds is not trusted with memory.
    static constexpr qsizetype maximumListingEntries = 200000;
    // XML nested deeper than this fails the listing.
    static constexpr int maximumXMLDepth = 32;
    static constexpr std::chrono::seconds defaultJSONTimeout{60};

    explicit ZRWebDAVClient(QUrl baseURL);

    const QUrl& baseURL() const { return m_baseURL; }
    // Every later request carries Basic authorization with these credentials.
    void setBasicCredentials(const QString& user, const QString& password);
    void setPinnedCertificate(const QByteArray& certificate);
    // The certificate and key (PEM) this computer presents to a server that
    // asks for one.
    void setClientIdentity(const QByteArray& certificatePEM, const QByteArray& privateKeyPEM);
    // Addresses the base address's host is known to be at, tried before its
    // name is looked up (ZRHTTPRequest::connectAddresses); the name still
    // names the server to TLS and in every request.
    void setConnectAddresses(const QStringList& addresses);
    QStringList connectAddresses() const;
    // The full address of a path below the base address.
    QUrl urlForPath(const QString& path) const;

    // PROPFIND of all properties with the depth (0 or 1). The listed path
    // itself is left out, as is every entry whose name begins with
    // "._" (resource forks other systems leave behind) and every entry outside
    // the base address.
    std::optional<QList<ZRWebDAVEntry>> list(const QString& path, int depth, ZRError* error) const;
    // The properties of the path itself (PROPFIND depth 0).
    std::optional<ZRWebDAVEntry> properties(const QString& path, ZRError* error) const;
    // PUT, the body streamed from the local file.
    bool put(const QString& localPath, const QString& path, ZRError* error) const;
    bool remove(const QString& path, ZRError* error) const;
    bool makeCollection(const QString& path, ZRError* error) const;
    // GET into a file beside the local path, renamed into place once complete:
    // a failed download leaves nothing behind and no half file under the name.
    bool download(const QString& path, const QString& localPath, ZRError* error) const;
    // A request whose parameters go as a JSON body and whose answer is parsed
    // as JSON. A status outside 2xx sets the error too.
    ZRWebDAVJSONResult jsonRequest(const QByteArray& method, const QString& path, const QVariant& parameters,
        std::chrono::milliseconds timeout = defaultJSONTimeout) const;

    // The listing rule on a PROPFIND answer, for the base path and the listed
    // path (both decoded; a listed path holding a line break leaves nothing
    // out). None with the error for an answer that is no
    // multistatus XML, is too deep or lists too much.
    static std::optional<QList<ZRWebDAVEntry>> parseMultistatus(
        const QByteArray& xml, const QString& basePath, const QString& listedPath, ZRError* error);

private:
    ZRHTTPRequest request(const QByteArray& method, const QString& path) const;
    // The multistatus body a PROPFIND of all properties answered.
    std::optional<QByteArray> propfind(const QString& path, int depth, ZRError* error) const;
    static bool checkStatus(const ZRHTTPResult& result, ZRError* error);

    const QUrl m_baseURL;
    mutable std::mutex m_mutex;
    QByteArray m_authorization;
    QByteArray m_pinnedCertificate;
    QByteArray m_clientCertificate;
    QByteArray m_clientKey;
    QStringList m_connectAddresses;
};
