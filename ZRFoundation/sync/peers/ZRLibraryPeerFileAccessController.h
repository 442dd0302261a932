#pragma once

#include "ZRFoundation/sync/peers/ZRLibraryPeer.h"
#include "ZRFoundation/sync/transports/ZRFileAccessController.h"
#include "platform/dispatch/ZRDispatchQueue.h"
#include "platform/httpserver/ZRTLSIdentity.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class ZRLibraryFileServer;
class ZRPeerPermissionsManager;
class ZRSharedLibraryFileAccessController;
class ZRWebDAVFileAccessController;

inline const QString ZRLibraryPeerFileAccessControllerErrorDomain
    = QStringLiteral("ZRLibraryPeerFileAccessControllerErrorDomain");
// Posted with the peer as object when a permission check found no usable answer.
inline const QString ZRLibraryPeerFileAccessControllerSyncRequestFailed
    = QStringLiteral("ZRLibraryPeerFileAccessControllerSyncRequestFailed");
// How long a pull exchange waits for the peer to report its pull complete.
inline constexpr double ZRLibraryPeerFileAccessControllerSyncTimeout = 600.0;

// The client side of local-network sync with one paired computer. The sync
// engine uses it like any other remote, but what it reads comes from the
// peer's server over WebDAV (HTTPS, the peer's pinned certificate, this
// computer's own certificate presented) and what it writes goes into this
// computer's own shared library folder, which this computer's server
// publishes to the peer: nothing is ever written across the network.
//
// Beside the files it sends the sync API's requests: the permission check,
// the pairing requests and answers, cancel and revoke, the advertisement,
// the patches the peer has seen and the two-way pull exchange.
//
// The peer owns its controller, so the controller holds the peer weakly.
//
// Pairing requests, answers, cancellations and advertisements go to whatever
// certificate the peer's server presents at that moment (nothing is pinned
// for a computer not yet paired), and without this computer's credentials:
// a password is only ever sent to the certificate pinned for that peer. The
// certificate met by a pairing request is reported to the file server, so
// that only a peer presenting it may approve.
class ZRLibraryPeerFileAccessController : public ZRFileAccessController, public ZRLibraryPeerController {
public:
    // Answer, HTTP status (0 without an answer) and error, on a background queue.
    using APICompletion = std::function<void(const QVariant& answer, int statusCode, const ZRError& error)>;
    using ErrorCompletion = std::function<void(const ZRError& error)>;

    static constexpr std::chrono::milliseconds defaultSyncTimeout{600000};
    static constexpr std::chrono::milliseconds defaultSeenPatchesWait{180000};
    // Bounds of the handshake that learns a certificate not yet pinned.
    static constexpr std::chrono::milliseconds certificateProbeTimeout{10000};

    // Null without a peer or without any address for it.
    static std::shared_ptr<ZRLibraryPeerFileAccessController> create(const std::shared_ptr<ZRLibraryPeer>& peer);
    ~ZRLibraryPeerFileAccessController() override;

    std::shared_ptr<ZRLibraryPeer> peer() const { return m_peer.lock(); }
    const std::shared_ptr<ZRWebDAVFileAccessController>& webDAVFileAccessController() const { return m_webDAV; }
    std::shared_ptr<ZRSharedLibraryFileAccessController> sharedLibraryFileAccessController() const;
    void setSharedLibraryFileAccessController(std::shared_ptr<ZRSharedLibraryFileAccessController> controller);
    // Default: the peer keeper's, else the process-wide managers.
    std::shared_ptr<ZRPeerPermissionsManager> permissionsAtRemotePeers() const;
    void setPermissionsAtRemotePeers(std::shared_ptr<ZRPeerPermissionsManager> permissions);
    std::shared_ptr<ZRPeerPermissionsManager> permissionsOnThisMachine() const;
    void setPermissionsOnThisMachine(std::shared_ptr<ZRPeerPermissionsManager> permissions);
    // What this computer presents to the peer's server; by default this
    // computer's identity (ZRLibraryFileServer::thisComputersIdentity).
    void setClientIdentity(const ZRTLSIdentity& identity);
    // The server told which certificate each pairing request met.
    void setFileServer(std::weak_ptr<ZRLibraryFileServer> server);
    // For tests: the two waits' limits.
    void setSyncTimeout(std::chrono::milliseconds timeout);
    void setSeenPatchesWait(std::chrono::milliseconds wait);

    // {"PeerID": this computer's user name}.
    QVariantMap createSyncDictionary() const;

    // --- File operations: reads from the peer, writes into the own folder

    void loadMetadataForReadingAtPath(const QString& path, ZRMetadataCompletion completion) override;
    void loadMetadataForWritingAtPath(const QString& path, ZRMetadataCompletion completion) override;
    using ZRFileAccessController::loadFileAtRemotePath;
    void loadFileAtRemotePath(const QString& remotePath, const QString& revision, const QString& localPath,
        ZRFileAccessOptions options, ZRMetadataCompletion completion, ZRProgressCallback progress) override;
    using ZRFileAccessController::sendFileAtPath;
    // Parent folders are made (option 2 added); no progress is reported.
    void sendFileAtPath(const QString& localPath, const QString& remotePath, ZRFileAccessOptions options,
        ZRMetadataCompletion completion, ZRProgressCallback progress) override;
    void deleteFileAtRemotePath(const QString& remotePath, ZRDeleteCompletion completion) override;
    using ZRFileAccessController::createRemoteDirectoryAtPath;
    void createRemoteDirectoryAtPath(const QString& remotePath, ZRMetadataCompletion completion) override;
    std::optional<QStringList> directoryListingAtRemotePathForDownload(const QString& path, ZRError* error) override;
    std::optional<QStringList> directoryListingAtRemotePathForUpload(const QString& path, ZRError* error) override;
    QString remoteLibraryPathForReading() const override;
    QString remoteLibraryPathForWriting() const override;
    // A JSON request below the peer's base address, path and parameters as given.
    void makeRequestWithMethodName(const QByteArray& method, const QString& path, const QVariant& parameters,
        std::chrono::milliseconds timeout, APICompletion completion);

    // --- Policy

    bool synchronizesAssociatedFiles() const { return true; }
    void setSynchronizesAssociatedFiles(bool) { }
    bool externalFilesSyncManually() const override { return true; }
    bool shouldAutomaticallyUploadExternalFiles() const override { return false; }
    bool shouldUploadPatchesFromOtherDevices() const override { return true; }
    // The peer's library identifier: the key of its last sync date.
    QString identifier() const override;

    // --- Sync API

    // The endpoint below "/tomely3-sync/v1/"; credentials refreshed first.
    void makeAPIRequest(const QByteArray& method, const QString& endpoint, const QVariant& parameters,
        APICompletion completion);
    void makeAPIRequest(const QByteArray& method, const QString& endpoint, const QVariant& parameters,
        std::chrono::milliseconds timeout, APICompletion completion);

    // Bit 1: this computer permits the peer; bit 2: the peer agrees to sync now.
    void canSync(std::function<void(unsigned bits)> completion);
    // Both bits, waiting for the answer.
    bool canSync() override;
    bool canSync() const override;

    void sendSyncPermissionRequest(const QString& screenCode, RequestCompletion completion) override;
    // An empty password with an approval makes a fresh one; either way it is
    // stored for the peer before the answer goes out.
    void sendSyncPermissionAnswer(bool approved, const QString& issuedPassword, AnswerCompletion completion) override;
    void cancelPermissionRequest(AnswerCompletion completion);
    void revokePermissions(AnswerCompletion completion);
    void advertiseLocalPeer(const QVariantMap& dictionary, AnswerCompletion completion) override;
    void updateClientWithUsernameAndPasswordIfExists() override;

    // The revisions the peer has seen joined with the own "Patches" folder;
    // none when the peer gives no list in time.
    std::optional<QSet<QString>> uploadedPatchesWithError(ZRError* error) override;
    std::optional<QSet<QString>> uploadedPatches();

    void initiateRemoteSync(ErrorCompletion completion) override;
    void informRemotePeerPullComplete(const ZRError& pullError, ErrorCompletion completion) override;
    void didCompleteRemoteSync(const ZRError& pullError = {}) override;
    std::shared_ptr<ZRFileAccessController> fileAccess() override;

    // The DER of the certificate a TLS server at host and port presents,
    // unverified; empty with the error when none could be had in time.
    static QByteArray presentedCertificate(const QString& host, int port, std::chrono::milliseconds timeout, ZRError* error);
    // The same, reaching the host at the first of its known addresses that
    // answers and then by its name.
    static QByteArray presentedCertificate(const QStringList& addresses, const QString& host, int port,
        std::chrono::milliseconds timeout, ZRError* error);

    // Where a peer reached by its host name is also tried: the addresses the
    // browser resolved it to, each before the name (which a computer without
    // multicast DNS in its resolver cannot look up). None for a peer reached
    // at an address.
    QStringList connectAddresses() const;

private:
    ZRLibraryPeerFileAccessController() = default;
    QString localUsername() const;
    QString peerUserName() const;
    // The certificate stored for the peer by either permission set.
    std::optional<QByteArray> storedPin() const;
    // A pairing request's way to the peer: the certificate it presents now,
    // no credentials. None with the error when no certificate came.
    std::shared_ptr<ZRWebDAVFileAccessController> pairingClient(QByteArray* certificate, ZRError* error);
    void makePairingRequest(const QString& endpoint, const QVariant& parameters, bool notePairing, APICompletion completion);
    std::shared_ptr<ZRWebDAVFileAccessController> makeClient() const;

    std::weak_ptr<ZRLibraryPeer> m_peer;
    QString m_host;
    QString m_address;
    int m_port = 0;
    std::shared_ptr<ZRWebDAVFileAccessController> m_webDAV;
    ZRDispatchQueue m_remoteSyncQueue;

    mutable std::mutex m_mutex;
    std::shared_ptr<ZRSharedLibraryFileAccessController> m_shared;
    mutable std::shared_ptr<ZRPeerPermissionsManager> m_atRemotePeers;
    mutable std::shared_ptr<ZRPeerPermissionsManager> m_onThisMachine;
    std::optional<ZRTLSIdentity> m_identity;
    std::weak_ptr<ZRLibraryFileServer> m_fileServer;
    std::chrono::milliseconds m_syncTimeout = defaultSyncTimeout;
    std::chrono::milliseconds m_seenPatchesWait = defaultSeenPatchesWait;

    // Touched only on m_remoteSyncQueue.
    ErrorCompletion m_syncRequestCompletionHandler;
    quint64 m_pullGeneration = 0;
};
