#pragma once

#include "ZRFoundation/sync/engine/ZRRemoteLibraryManagerNames.h"
#include "ZRFoundation/sync/peers/ZRLibraryPeerHTTPConnection.h"
#include "platform/core/ZRError.h"
#include "platform/discovery/ZRServicePublisher.h"
#include "platform/dispatch/ZRDispatchQueue.h"
#include "platform/httpserver/ZRHTTPServer.h"
#include "platform/httpserver/ZRTLSIdentity.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class ZRFileAccessController;
class ZRPeerPermissionsManager;
class ZRUserDefaults;

inline const QString ZRLibraryFileServerErrorDomain = QStringLiteral("ZRLibraryFileServerErrorDomain");
inline constexpr qint64 ZRLibraryFileServerErrorSyncDisabled = 3072;
inline const QString ZRLibraryFileServerServerType = QStringLiteral("_tomely3-sync._tcp.");
inline const QString ZRLibraryFileServerBonjourDomain = QStringLiteral("local");
inline const QString ZRLibraryFileServerLibraryIdentifierTXTKey = QStringLiteral("identifier");
inline const QString ZRLibraryFileServerSessionIdentifierTXTKey = QStringLiteral("sessionIdentifier");

// The file-access controller of a paired computer, as the file server uses it
// (the peer browser's controllers answer it).
class ZRServedPeerController {
public:
    virtual ~ZRServedPeerController() = default;
    // The controller the sync engine reads the peer's shared folder through;
    // it keeps the peer's last sync date.
    virtual std::shared_ptr<ZRFileAccessController> fileAccess() = 0;
    // Posts "permission/approved" with the password issued to the peer, or
    // "permission/denied"; the completion gets the peer's answer and error.
    virtual void sendSyncPermissionAnswer(bool approved, const QString& issuedPassword,
        std::function<void(const QVariantMap& answer, const ZRError& error)> completion) = 0;
    virtual void updateClientWithUsernameAndPasswordIfExists() = 0;
    // Asks the peer's "sync/request".
    virtual bool canSync() = 0;
    // Asks the peer to pull from this computer and waits for it.
    virtual void initiateRemoteSync(std::function<void(const ZRError& error)> completion) = 0;
    // Tells the peer that the pull it asked this computer for has ended, and
    // how: `pullError` null when it succeeded.
    virtual void informRemotePeerPullComplete(
        const ZRError& pullError, std::function<void(const ZRError& error)> completion) = 0;
    // The peer says the pull this computer asked for has ended: the wait
    // ends, with the peer's failure when it reported one.
    virtual void didCompleteRemoteSync(const ZRError& pullError = {}) = 0;
};

// A paired computer as the file server sees it.
class ZRServedPeer {
public:
    virtual ~ZRServedPeer() = default;
    virtual QString userName() const = 0;
    // 0 not linked, 1 linking, 2 linked but offline, 3 linked and online.
    virtual int linkState() const = 0;
    virtual void setLinkState(int state) = 0;
    virtual bool isOnline() const = 0;
    // 0 idle, 2 syncing, 4 asking the peer to pull, 6 syncing again.
    virtual int syncState() const = 0;
    virtual void setSyncState(int state) = 0;
    virtual void setSyncError(const ZRError& error) = 0;
    // Each answers whether the peer took the event.
    virtual bool receivedLinkingRequest() = 0;
    virtual bool linkingRequestApproved() = 0;
    virtual bool linkingRequestDenied() = 0;
    virtual bool linkingRequestFailed(const ZRError& error) = 0;
    // The user dismissed a request the peer sent without answering it.
    virtual void linkingRequestDismissed() { setLinkState(0); }
    virtual std::shared_ptr<ZRServedPeerController> fileAccessController() = 0;
};

// The peers this computer knows (the peer browser).
class ZRServedPeerDirectory {
public:
    virtual ~ZRServedPeerDirectory() = default;
    virtual std::shared_ptr<ZRServedPeer> peerWithName(const QString& userName) = 0;
    virtual QList<std::shared_ptr<ZRServedPeer>> remotePeers() = 0;
    virtual void peerAdvertisedItself(
        const QVariant& peerData, const QString& fromAddress, const QString& authenticatedUserName) = 0;
};

// The host's part in pairing: it asks its user, on the main queue, and calls
// the completion with 0 (approve), 1 (deny) or anything else (dismissed).
class ZRLibraryFileServerPermissionDelegate {
public:
    virtual ~ZRLibraryFileServerPermissionDelegate() = default;
    virtual void didRequestPermissionForPeer(const std::shared_ptr<ZRServedPeer>& peer, const QString& screenCode,
        std::function<void(unsigned answer)> completion) = 0;
    virtual void didReceiveError(const ZRError& error) = 0;
    virtual void didCancelPermissionRequestForPeer(const std::shared_ptr<ZRServedPeer>& peer) = 0;
};

// This computer's server for its paired peers: the TLS server with the
// request handler over the shared library folder, started and stopped by the
// "ZRLibraryFileServerSyncEnabled" default on the first free port from 17320
// to 17329, and the pairing and peer sessions behind it.
//
// Pairing runs one at a time on the permission queue. A pairing this computer
// asked for is noted with the certificate the peer presented then; only that
// peer, over that certificate, may approve or deny it. When a pairing
// completes, both passwords and the peer's certificate are stored; a store
// that fails fails the pairing.
class ZRLibraryFileServer : public ZRLibraryPeerHTTPConnectionDelegate,
                            public std::enable_shared_from_this<ZRLibraryFileServer> {
public:
    static constexpr quint16 defaultFirstPort = 17320;
    static constexpr int portAttempts = 10;

    struct Configuration {
        // Empty: the shared library folder, followed as its default changes.
        QString documentRoot;
        QString peerUserName;
        QString libraryIdentifier;
        ZRTLSIdentity identity;
        std::shared_ptr<ZRPeerPermissionsManager> permissionsOnThisMachine;
        std::shared_ptr<ZRPeerPermissionsManager> permissionsAtRemotePeers;
        std::shared_ptr<ZRServedPeerDirectory> peers;
        std::shared_ptr<ZRUserDefaults> defaults;
        // A full sync of this library with a peer's shared folder.
        std::function<bool(const std::shared_ptr<ZRFileAccessController>& controller, ZRError* error)> sync;
        std::function<QSet<QString>()> localRevisions;
        // The announced name, and this library's identifier as announced.
        QString name;
        QString fileServerID;
        // Null: the Avahi publisher, or the direct-address one without a daemon.
        std::shared_ptr<ZRServicePublisher> publisher;
        // The system's domain name; null asks the system.
        std::optional<QString> systemDomainName;
        quint16 firstPort = defaultFirstPort;
        // Empty: every address of the computer.
        QString listenAddress;
    };

    // An empty `name` announces `serverName()`.
    static std::shared_ptr<ZRLibraryFileServer> create(Configuration configuration);

    // The server of the process, made on first call over the shared library
    // folder and the open library's identifier, with this computer's TLS
    // identity, the shared permission stores, the shared peer browser (whose
    // server it becomes) and the sync engine (whose local-network sync
    // session it runs), its shared folders made once. Not started: the host
    // starts it, and "ZRLibraryFileServerSyncEnabled" starts and stops it
    // from then on. Null in the companion application, or when this
    // computer's identity cannot be had.
    static std::shared_ptr<ZRLibraryFileServer> sharedInstance();
    // The user's login name, " on ", and this computer's name between double
    // quotation marks: what other computers list this one as.
    static QString serverName();

    // This computer's TLS identity, made once in "LocalSync" of the
    // application's support folder and kept there across starts.
    static std::optional<ZRTLSIdentity> thisComputersIdentity(ZRError* error);
    ~ZRLibraryFileServer() override;

    bool isSyncingEnabled() const;
    bool start(ZRError* error);
    void stop();
    bool isRunning() const;
    quint16 port() const;
    QString documentRoot() const;
    // Made anew at each creation; announced so that browsers see a restart.
    const QString& sessionID() const { return m_sessionID; }


    // Makes "Patches", "Checkpoints" and "CompressedCheckpoints" below the
    // document root, stopping at the first failure; folders already there count.
    bool checkSharedLibraryDirectories() const;

    void setPermissionDelegate(std::weak_ptr<ZRLibraryFileServerPermissionDelegate> delegate);
    QString currentPeerID() const;
    // The user's answer to the open pairing request.
    void processUserResponseToPermissionRequest(bool approved);
    // The peer controller's note that this computer asked `userName` to pair,
    // over a connection that presented `certificate`.
    void notePairingRequestSent(const QString& userName, const QByteArray& certificate);

    // The online peers that may sync, in the directory's order.
    QList<std::shared_ptr<ZRServedPeer>> participatingPeers();
    // Syncs with each participating peer, the least recently synced first,
    // one after the other on a background queue; `done` (may be empty) runs
    // after the last.
    void initiateSyncSession(std::function<void()> done = {});
    void initiateSyncForPeer(const std::shared_ptr<ZRServedPeer>& peer);

    // --- ZRLibraryPeerHTTPConnectionDelegate
    unsigned permissionRequestReceived(const QString& userName, const QString& screenCode,
        const QByteArray& certificate) override;
    ZRPairingAnswerOutcome permissionRequestApproved(const QString& userName, const QString& password,
        const QByteArray& certificate, QString* issuedPassword) override;
    ZRPairingAnswerOutcome permissionRequestDenied(const QString& userName, const QByteArray& certificate) override;
    void permissionRequestCancelled(const QString& userName) override;
    bool revokePermission(const QString& userName) override;
    void peerContacted(const QString& userName) override;
    bool canSyncWithPeer(const QString& userName) override;
    void pullRequested(const QString& userName) override;
    void pullCompleted(const QString& userName, const ZRError& pullError) override;
    void peerAdvertised(const QVariant& peerData, const QString& fromAddress, const QString& authenticatedUserName) override;
    std::shared_ptr<ZRPeerPermissionsManager> permissionsOnThisMachine() override;
    QSet<QString> localRevisions() override;

private:
    explicit ZRLibraryFileServer(Configuration configuration);
    // What start announces for the port it bound.
    ZRPublishedService serviceOnPort(quint16 port) const;
    ZRError pairingError(const ZRError& underlying, bool approval) const;
    // Stores the peer's passwords and certificate; false with the error when
    // any store refuses (what was stored is taken back).
    bool storePairing(const QString& userName, const QString& passwordHere, const std::optional<QString>& passwordThere,
        const QByteArray& certificate, ZRError* error);

    Configuration m_configuration;
    std::shared_ptr<ZRLibraryPeerHTTPConnection> m_connection;
    std::unique_ptr<ZRHTTPServer> m_server;
    ZRDispatchQueue m_permissionQueue;
    mutable std::mutex m_mutex;
    // Per peer, the number of the latest sync started with it: a pull that
    // a newer sync's pull ended leaves the peer to the newer sync.
    QHash<QString, quint64> m_syncGenerations;
    QString m_currentPeerID;
    QByteArray m_currentPeerCertificate;
    QHash<QString, QByteArray> m_outgoingRequests;
    std::weak_ptr<ZRLibraryFileServerPermissionDelegate> m_permissionDelegate;
    quint64 m_defaultsObservation = 0;
    quint64 m_sharedFolderObservation = 0;
    QString m_sessionID;
};
