#pragma once

#include "ZRFoundation/sync/peers/ZRLibraryFileServer.h"
#include "platform/core/ZRError.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <limits>
#include <memory>
#include <mutex>

class ZRHistoricalLibraryPeer;
class ZRLibraryPeer;
class ZRPeerPermissionsManager;

inline const QString ZRLibraryPeerLinkStateUpdated = QStringLiteral("ZRLibraryPeerLinkStateUpdated");
inline const QString ZRLibraryPeerSyncStateUpdated = QStringLiteral("ZRLibraryPeerSyncStateUpdated");
inline const QString ZRRemoteLibraryFileServerSyncRequestApproved
    = QStringLiteral("ZRRemoteLibraryFileServerSyncRequestApproved");
inline const QString ZRRemoteLibraryFileServerSyncRequestDenied
    = QStringLiteral("ZRRemoteLibraryFileServerSyncRequestDenied");
inline const QString ZRRemoteLibraryFileServerSyncRequestFailed
    = QStringLiteral("ZRRemoteLibraryFileServerSyncRequestFailed");
inline const QString ZRLibraryPeerBrowserErrorDomain = QStringLiteral("ZRLibraryPeerBrowserErrorDomain");

// Link states; stored in archives and compared elsewhere.
enum : unsigned {
    ZRLibraryPeerLinkStateUnlinked = 0,
    ZRLibraryPeerLinkStateLinking = 1,
    ZRLibraryPeerLinkStateLinkedOffline = 2,
    ZRLibraryPeerLinkStateLinked = 3,
};

// Sync states (1 and 3 are not used).
enum : unsigned {
    ZRLibraryPeerSyncStateIdle = 0,
    ZRLibraryPeerSyncStateSyncingLocal = 2,
    ZRLibraryPeerSyncStateSyncingRemote = 4,
    ZRLibraryPeerSyncStateServingPull = 5,
    ZRLibraryPeerSyncStateFinalizing = 6,
};

// What the peers and the remembered peers both answer.
class ZRLibraryPeerProtocol {
public:
    virtual ~ZRLibraryPeerProtocol() = default;
    virtual QString name() const = 0;
    virtual QString host() const = 0;
    virtual QString type() const = 0;
    virtual QString identifier() const = 0;
    virtual unsigned peerLinkState() const = 0;
    // Identifier, host, type and name all equal.
    bool isEqualToPeer(const ZRLibraryPeerProtocol& other) const;
    // Under "lastSyncDate-<identifier>" of the user defaults.
    QDateTime lastSyncDate() const;
};

// What a peer asks of the controller that reaches it.
class ZRLibraryPeerController : public ZRServedPeerController {
public:
    using AnswerCompletion = std::function<void(const QVariantMap& answer, const ZRError& error)>;
    using RequestCompletion = std::function<void(bool accepted, const QVariantMap& answer, const ZRError& error)>;
    // Tells the peer about this computer before a pairing request.
    virtual void advertiseLocalPeer(const QVariantMap& dictionary, AnswerCompletion completion) = 0;
    // "permission/request" with the four-digit code shown here.
    virtual void sendSyncPermissionRequest(const QString& screenCode, RequestCompletion completion) = 0;
};

// What a peer asks of the browser that keeps it.
class ZRLibraryPeerKeeper {
public:
    virtual ~ZRLibraryPeerKeeper() = default;
    // The peer made from this computer's own broadcast; null until it is seen.
    virtual std::shared_ptr<ZRLibraryPeer> localPeer() const = 0;
    virtual QString localUsername() const = 0;
    // The file server's session and library identifiers.
    virtual QString fileServerSessionID() const = 0;
    virtual QString fileServerID() const = 0;
    // A controller that reaches the peer; null when none can be made.
    virtual std::shared_ptr<ZRLibraryPeerController> makeFileAccessController(
        const std::shared_ptr<ZRLibraryPeer>& peer) = 0;
    // Sets the peer's link state to 3 and remembers it.
    virtual void persistLinkedPeerWithID(const QString& userName) = 0;
    virtual void removePeerFromCache(const std::shared_ptr<ZRLibraryPeer>& peer) = 0;
    virtual void removeHistoricalPeer(const ZRHistoricalLibraryPeer& peer) = 0;
    virtual std::shared_ptr<ZRPeerPermissionsManager> permissionsAtRemotePeers() const = 0;
    virtual std::shared_ptr<ZRPeerPermissionsManager> permissionsOnThisMachine() const = 0;
};

// Another computer on the local network whose library this one can sync
// with: where it is, whether it is paired, what a sync with it is doing, and
// the controller that reaches it (made on demand, dropped when the peer goes
// offline or its addressing changes).
//
// Peers are changed from the main thread and from the server's and the
// syncs' threads: the fields are under a lock, and notifications go out on
// the changing thread after the lock is left.
class ZRLibraryPeer : public ZRServedPeer,
                      public ZRLibraryPeerProtocol,
                      public std::enable_shared_from_this<ZRLibraryPeer> {
public:
    // What `link` answers when no pairing starts.
    static constexpr qint64 notFound = std::numeric_limits<qint64>::max();

    // Addresses may be texts or socket-address data; data that gives no
    // address is dropped.
    static std::shared_ptr<ZRLibraryPeer> create(const QString& name, const QString& host, const QString& domain,
        const QString& type, const QString& identifier, qint64 port, const QVariantList& addresses,
        unsigned linkState, std::weak_ptr<ZRLibraryPeerKeeper> keeper);
    // The offline peer of a remembered one: domain "", port 1, no addresses.
    static std::shared_ptr<ZRLibraryPeer> createFromHistorical(
        const ZRHistoricalLibraryPeer& peer, std::weak_ptr<ZRLibraryPeerKeeper> keeper);
    // From the archive's keys; a decoded peer has no keeper.
    static std::shared_ptr<ZRLibraryPeer> fromArchive(const QVariantMap& archive);

    // A socket address as the system lays it out (sa_family first): IPv4 and
    // IPv6 give their textual form (a link-local IPv6 address with its
    // interface after "%"), anything else nothing.
    static QString stringFromAddressData(const QByteArray& data);
    // This computer's interface addresses without 127.0.0.1, ::1 and fe80::1,
    // shorter texts first, then by text.
    static QStringList localPeerIPAddresses();
    // "<type>___<identifier>".
    static QString userName(const QString& type, const QString& identifier);

    ~ZRLibraryPeer() override;

    // --- Fields
    QString name() const override;
    void setName(const QString& name);
    QString host() const override;
    // A new host drops the controller of a peer found through Bonjour.
    void setHost(const QString& host);
    QString domain() const;
    void setDomain(const QString& domain);
    QString type() const override;
    QString identifier() const override;
    void setIdentifier(const QString& identifier);
    qint64 port() const;
    void setPort(qint64 port);
    QStringList addresses() const;
    void setAddresses(const QStringList& addresses);
    // The address the peer advertised itself from; a new one drops the
    // controller of a peer not found through Bonjour.
    QString address() const;
    void setAddress(const QString& address);
    bool discoveredByBonjour() const;
    void setDiscoveredByBonjour(bool discovered);
    QString sessionIdentifier() const;
    void setSessionIdentifier(const QString& identifier);
    ZRError syncError() const;
    void setSyncError(const ZRError& error) override;
    std::weak_ptr<ZRLibraryPeerKeeper> keeper() const;
    void setKeeper(std::weak_ptr<ZRLibraryPeerKeeper> keeper);

    unsigned peerLinkState() const override;
    int linkState() const override { return int(peerLinkState()); }
    // Clears the sync error, drops the controller going offline, announces.
    void setLinkState(int state) override;
    int syncState() const override;
    // Clears the sync error when a sync begins (2 or 5), announces.
    void setSyncState(int state) override;

    // --- Derived
    QString userName() const override;
    // Every state but linked-offline.
    bool isOnline() const override;
    // This computer's own broadcast.
    bool isOwnLibrary() const;
    bool isLocalHost() const;
    QString localizedStatus() const;
    // What this computer advertises about itself.
    QVariantMap dictionary() const;
    QString description() const;
    QVariantMap archive() const;
    // The nine creation values, none of the others.
    std::shared_ptr<ZRLibraryPeer> copy() const;

    // Equal by identifier.
    bool operator==(const ZRLibraryPeer& other) const { return identifier() == other.identifier(); }

    // Takes a newer view of the same computer; false, changing nothing, when
    // the identifiers differ.
    bool updateMutableProperties(const ZRLibraryPeer& other);

    // Null while offline; otherwise made on first use and kept.
    std::shared_ptr<ZRServedPeerController> fileAccessController() override;
    std::shared_ptr<ZRLibraryPeerController> peerController();
    void setFileAccessController(std::shared_ptr<ZRLibraryPeerController> controller);

    // --- Pairing
    using LinkingCompletion = std::function<void(bool linked, const ZRError& error)>;
    // Starts a pairing and answers the screen code (0-9999) at once, or
    // `notFound` when none starts. The completion is called at most once.
    qint64 link(LinkingCompletion completion);
    // Ends a pairing here (the other computer is not told); false unless the
    // peer was pairing or paired.
    bool unlink();
    void removePermissionsAndHistoricalPeer();

    // The pairing events the file server reports; each answers whether it
    // was applied. A request from a peer already paired keeps the old pairing
    // until the new one is approved: a denial, failure or dismissal puts the
    // peer back as it was. An approval counts only while pairing.
    bool receivedLinkingRequest() override;
    bool linkingRequestApproved() override;
    bool linkingRequestDenied() override;
    bool linkingRequestFailed(const ZRError& error) override;
    void linkingRequestDismissed() override;

private:
    ZRLibraryPeer() = default;
    void postFromThis(const QString& name);
    LinkingCompletion takeLinkingCompletion();
    // After a pairing that did not complete: back to the pairing before the
    // request, or unpaired and forgotten.
    void endUnfinishedPairing();

    mutable std::mutex m_lock;
    QString m_name;
    QString m_host;
    QString m_domain;
    QString m_type;
    QString m_identifier;
    qint64 m_port = 0;
    QStringList m_addresses;
    unsigned m_linkState = 0;
    std::weak_ptr<ZRLibraryPeerKeeper> m_keeper;
    ZRError m_syncError;
    std::shared_ptr<ZRLibraryPeerController> m_controller;
    unsigned m_syncState = 0;
    QString m_address;
    bool m_discoveredByBonjour = false;
    QString m_sessionIdentifier;
    LinkingCompletion m_linkingCompletion;
    // The paired state (2 or 3) a request received from the peer found; 0
    // when it found none.
    unsigned m_pairingBeforeRequest = 0;
};

// The record of a paired computer that survives restarts.
class ZRHistoricalLibraryPeer : public ZRLibraryPeerProtocol {
public:
    ZRHistoricalLibraryPeer() = default;
    ZRHistoricalLibraryPeer(QString name, QString host, QString type, QString identifier);
    explicit ZRHistoricalLibraryPeer(const ZRLibraryPeer& peer);

    QString name() const override { return m_name; }
    QString host() const override { return m_host; }
    QString type() const override { return m_type; }
    QString identifier() const override { return m_identifier; }
    // 0, never archived.
    unsigned peerLinkState() const override { return 0; }

    // Keys "name", "host", "type" and "identifier".
    QVariantMap archive() const;
    static ZRHistoricalLibraryPeer fromArchive(const QVariantMap& archive);
    QString description() const;

    // Equal by identifier.
    bool operator==(const ZRHistoricalLibraryPeer& other) const { return m_identifier == other.m_identifier; }

private:
    QString m_name;
    QString m_host;
    QString m_type;
    QString m_identifier;
};
