#pragma once

#include "platform/httpserver/ZRHTTPServer.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <mutex>
#include <optional>

class ZRPeerPermissionsManager;

inline const QString ZRLibraryPeerHTTPConnectionSyncAPIRoot = QStringLiteral("tomely3-sync");
inline const QString ZRLibraryPeerHTTPConnectionSyncAPIVersion = QStringLiteral("v1");
inline const QString ZRLibraryPeerHTTPConnectionSyncPermissionRequest = QStringLiteral("permission/request");
inline const QString ZRLibraryPeerHTTPConnectionSyncPermissionRequestApproved = QStringLiteral("permission/approved");
inline const QString ZRLibraryPeerHTTPConnectionSyncPermissionRequestDenied = QStringLiteral("permission/denied");
inline const QString ZRLibraryPeerHTTPConnectionSyncPermissionRequestCancelled = QStringLiteral("permission/cancel");
inline const QString ZRLibraryPeerHTTPConnectionSyncPermissionRevoke = QStringLiteral("permission/revoke");
inline const QString ZRLibraryPeerHTTPConnectionSyncCanSyncRequest = QStringLiteral("sync/request");
inline const QString ZRLibraryPeerHTTPConnectionSyncPull = QStringLiteral("sync/pull");
// Beside "pullComplete": why the pull failed ({"domain", "code",
// "description"}). A peer that leaves it out reports success, as before.
inline const QString ZRLibraryPeerHTTPConnectionPullErrorKey = QStringLiteral("pullError");
// Spelled so: peers call it by this name.
inline const QString ZRLibraryPeerHTTPConnectionSyncAdvertisement = QStringLiteral("peer/advertisment");
inline const QString ZRLibraryPeerHTTPConnectionSyncSeenPatches = QStringLiteral("patches");

inline const QString ZRLibraryPeerFileAccessControllerPeerID = QStringLiteral("PeerID");
inline const QString ZRLibraryPeerFileAccessControllerScreenCode = QStringLiteral("ScreenCode");
inline const QString ZRLibraryPeerFileAccessControllerPeerData = QStringLiteral("PeerData");
inline const QString ZRPeerSyncResponseAnswer = QStringLiteral("CanSync");
inline const QString ZRPeerSyncResponsePassword = QStringLiteral("Password");

// What a pairing answer (approval or denial) that arrived here came to.
enum class ZRPairingAnswerOutcome {
    // Taken: it answers the open request this computer made to that peer,
    // over the certificate that request met.
    Accepted,
    // No request of ours is open with that peer, or the answer came over
    // another certificate: nothing is stored.
    NotPending,
    // Taken, but what it needed could not be stored: the pairing failed.
    Failed,
};

namespace zr::peers {

// A pull's failure as sent beside "pullComplete", and read back from what a
// peer sent: null when the value is absent, a failure (its texts cut to a
// bound) for anything else.
QVariantMap pullErrorBody(const ZRError& error);
ZRError pullErrorFromBody(const QVariant& value);

} // namespace zr::peers

// What the request handler asks of the file server that owns it (and, through
// it, of the peer browser). Called on the server's threads.
class ZRLibraryPeerHTTPConnectionDelegate {
public:
    virtual ~ZRLibraryPeerHTTPConnectionDelegate() = default;

    // A peer asks to pair: 0 accepted for the user's decision, 1 busy with
    // another pairing, 2 unknown peer. The certificate it presented is the one
    // to pin should the user approve.
    virtual unsigned permissionRequestReceived(const QString& userName, const QString& screenCode,
        const QByteArray& certificate) = 0;
    // The peer this computer asked approves, with the password it issued to
    // this computer; on Accepted `issuedPassword` is the password issued in
    // return.
    virtual ZRPairingAnswerOutcome permissionRequestApproved(const QString& userName, const QString& password,
        const QByteArray& certificate, QString* issuedPassword) = 0;
    virtual ZRPairingAnswerOutcome permissionRequestDenied(const QString& userName, const QByteArray& certificate) = 0;
    // The peer gives up the request it made here (ignored when it is not
    // linking).
    virtual void permissionRequestCancelled(const QString& userName) = 0;
    // The caller, authenticated, asks to be unlinked: whether it was linked.
    virtual bool revokePermission(const QString& userName) = 0;
    // The caller, authenticated, is online (linked and offline becomes online).
    virtual void peerContacted(const QString& userName) = 0;
    virtual bool canSyncWithPeer(const QString& userName) = 0;
    // The caller asks this computer to pull from it; answered at once.
    virtual void pullRequested(const QString& userName) = 0;
    // The pull this computer asked the caller for has ended; `pullError` is
    // the caller's failure when it reported one.
    virtual void pullCompleted(const QString& userName, const ZRError& pullError) = 0;
    // `authenticatedUserName`: the paired peer whose password and pinned
    // certificate the request presented; empty for anyone else.
    virtual void peerAdvertised(const QVariant& peerData, const QString& fromAddress,
        const QString& authenticatedUserName) = 0;
    // The passwords peers present here, with the certificates pinned for them.
    virtual std::shared_ptr<ZRPeerPermissionsManager> permissionsOnThisMachine() = 0;
    // The revisions this library has.
    virtual QSet<QString> localRevisions() = 0;
};

// The answer to one request of a paired computer: the JSON sync API under
// "/tomely3-sync/v1/" and, for every other path, read-only WebDAV over the
// shared library folder (OPTIONS, GET, HEAD and PROPFIND of depth 0 or 1;
// every other method 405: peers only read).
//
// Every path and all WebDAV traffic need the caller's Basic credentials (its
// peer user name and the password issued to it here) and the certificate
// pinned for it, except the five pairing endpoints. A request path is decoded
// once and must stay inside the document root: "..", encoded separators,
// backslashes, NUL, absolute URLs and links that lead out are refused.
// Secrets are never logged.
class ZRLibraryPeerHTTPConnection {
public:
    // Entries beyond this in one folder are not listed.
    static constexpr qsizetype maximumListedEntries = 20000;

    ZRLibraryPeerHTTPConnection(std::weak_ptr<ZRLibraryPeerHTTPConnectionDelegate> delegate, QString documentRoot);

    ZRHTTPServerResponse respond(const ZRHTTPServerRequest& request) const;

    void setDocumentRoot(const QString& root);
    QString documentRoot() const;

    // The endpoint of an API path ("" for the bare root and version); none
    // for any other path. The path is given decoded.
    static std::optional<QString> APIEndpointForPath(const QString& path);
    static bool isPasswordProtected(const QString& path);
    // The user name of the request's Basic credentials; empty without them.
    static QString remotePeerID(const ZRHTTPServerRequest& request);
    // The decoded path components of a request target, or none when it is
    // no plain path (see above).
    static std::optional<QStringList> pathComponentsOfTarget(const QByteArray& target);

private:
    ZRHTTPServerResponse respondToAPI(const QString& endpoint, const ZRHTTPServerRequest& request,
        const std::shared_ptr<ZRLibraryPeerHTTPConnectionDelegate>& delegate) const;
    ZRHTTPServerResponse respondToWebDAV(const QStringList& components, const ZRHTTPServerRequest& request) const;
    // 401 or 403 when the caller may not in; none when it may.
    std::optional<ZRHTTPServerResponse> refusal(
        const ZRHTTPServerRequest& request, const std::shared_ptr<ZRLibraryPeerHTTPConnectionDelegate>& delegate) const;

    const std::weak_ptr<ZRLibraryPeerHTTPConnectionDelegate> m_delegate;
    mutable std::mutex m_mutex;
    QString m_documentRoot;
};
