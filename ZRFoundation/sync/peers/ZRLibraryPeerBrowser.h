#pragma once

#include "ZRFoundation/sync/peers/ZRLibraryPeer.h"
#include "platform/discovery/ZRServiceBrowser.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

class ZRReachability;
class ZRUserDefaults;

inline const QString ZRLibraryPeerBrowserDidStartServiceBrowserNotification
    = QStringLiteral("ZRLibraryPeerBrowserDidStartServiceBrowserNotification");
inline const QString ZRLibraryPeerBrowserBroadcastSuccessfulNotification
    = QStringLiteral("ZRLibraryPeerBrowserBroadcastSuccessfulNotification");
inline const QString ZRLibraryPeerBrowserDidUpdatePeerNotification
    = QStringLiteral("ZRLibraryPeerBrowserDidUpdatePeerNotification");
inline const QString ZRLibraryPeerBrowserResolvedPeerNotification
    = QStringLiteral("ZRLibraryPeerBrowserResolvedPeerNotification");
inline const QString ZRLibraryPeerBrowserDidRemovePeerNotification
    = QStringLiteral("ZRLibraryPeerBrowserDidRemovePeerNotification");
inline const QString ZRStoredLibraryPeers = QStringLiteral("ZRStoredLibraryPeers");

// Finds the computers on the local network that run a library sync server
// and keeps the one list of peers the rest of the system works with: from
// the services found, from the advertisements peers send this computer's
// server, and from the paired peers remembered across restarts (in the
// settings, as JSON). Browsing runs while "ZRLibraryFileServerSyncEnabled"
// is on and a local network, Wi-Fi or wired, is reachable.
//
// The cache is read from the server's threads as well as the main thread:
// it is under a lock, and no peer is called while it is held.
class ZRLibraryPeerBrowser : public ZRLibraryPeerKeeper,
                             public ZRServedPeerDirectory,
                             public ZRServiceBrowserDelegate,
                             public std::enable_shared_from_this<ZRLibraryPeerBrowser> {
public:
    struct Configuration {
        // This library's identifier as its server announces it, and the
        // server's session (made anew at each start).
        QString fileServerID;
        std::function<QString()> sessionID;
        // The controller each peer makes; null: the peer file-access
        // controller, told of the file server.
        std::function<std::shared_ptr<ZRLibraryPeerController>(const std::shared_ptr<ZRLibraryPeer>&)> makeController;
        // This computer's server: pairing requests sent are noted with it,
        // and its session is the one announced when `sessionID` is null.
        std::weak_ptr<ZRLibraryFileServer> fileServer;
        // Null: the default service browser.
        std::function<std::unique_ptr<ZRServiceBrowser>()> makeServiceBrowser;
        // Null: this computer's internet reachability.
        std::shared_ptr<ZRReachability> reachability;
        // Null: the standard user defaults.
        std::shared_ptr<ZRUserDefaults> defaults;
        // Null: the shared stores.
        std::shared_ptr<ZRPeerPermissionsManager> permissionsAtRemotePeers;
        std::shared_ptr<ZRPeerPermissionsManager> permissionsOnThisMachine;
    };

    static std::shared_ptr<ZRLibraryPeerBrowser> create(Configuration configuration);
    ~ZRLibraryPeerBrowser() override;

    // The browser of the process, made on first call for the open library
    // (its device identifier is this library's identifier, so make it once
    // the library is open) with the peer file-access controllers, the shared
    // permission stores and the standard defaults; from then on the sync
    // engine's directory of paired computers. Null in the companion
    // application.
    static std::shared_ptr<ZRLibraryPeerBrowser> sharedInstance();

    // This computer's server, whose session is announced when no `sessionID`
    // was given and which the peers' controllers are told of. The shared
    // server sets itself on the shared browser.
    void setFileServer(std::weak_ptr<ZRLibraryFileServer> server);
    std::shared_ptr<ZRLibraryFileServer> fileServer() const;

    QString localIdentifier() const { return m_configuration.fileServerID; }

    // --- Lists (fresh each time)
    QList<std::shared_ptr<ZRLibraryPeer>> rawRemotePeers() const;
    // Every cached peer once this computer's own broadcast is known; before
    // that only the remembered offline ones.
    QList<std::shared_ptr<ZRLibraryPeer>> remotePeersList() const;
    // By link state, highest first, then by name.
    QList<std::shared_ptr<ZRLibraryPeer>> orderedPeers() const;
    QList<std::shared_ptr<ZRLibraryPeer>> unlinkedPeers() const;
    QList<std::shared_ptr<ZRLibraryPeer>> linkedPeers() const;
    QList<std::shared_ptr<ZRLibraryPeer>> linkedOfflinePeers() const;
    bool isLinkedWithOnlinePeer() const;
    bool isLinked() const;
    // A paired online peer is syncing.
    bool isSyncing() const;
    bool isBrowsing() const;

    // --- Look-up and bookkeeping
    std::shared_ptr<ZRLibraryPeer> peerWithUserName(const QString& userName) const;
    std::shared_ptr<ZRLibraryPeer> peerWithDictionary(const QVariantMap& dictionary) const;
    std::shared_ptr<ZRLibraryPeerController> fileAccessControllerForPeerWithName(const QString& userName) const;
    std::shared_ptr<ZRLibraryPeer> didAddCachedPeer(const std::shared_ptr<ZRLibraryPeer>& peer);
    void didRemoveCachedPeer(const std::shared_ptr<ZRLibraryPeer>& peer);
    bool removeCachedPeerForService(const ZRDiscoveredService& service);
    void deactivatePeer(const std::shared_ptr<ZRLibraryPeer>& peer);
    void advertiseSelfToPeer(const std::shared_ptr<ZRLibraryPeer>& peer);
    // An advertisement a peer sent over a connection; `authenticatedUserName`
    // is the paired peer whose password and pinned certificate the
    // connection presented, else empty. A paired peer's addressing changes
    // only by Bonjour or by its own authenticated advertisement.
    void peerAdvertisedItself(const QVariant& peerData, const QString& fromAddress,
        const QString& authenticatedUserName) override;

    // A peer from a resolved service and its TXT record; null, with a
    // warning, without a library identifier, name or session identifier.
    static std::shared_ptr<ZRLibraryPeer> peerFromService(const ZRDiscoveredService& service, const QByteArray& recordData);
    static QString libraryIdentifierForRecordData(const QByteArray& recordData);
    static QString sessionIdentifierForRecordData(const QByteArray& recordData);

    // --- Remembered peers
    void addHistoricalPeer(const ZRHistoricalLibraryPeer& peer);
    void removeHistoricalPeer(const ZRHistoricalLibraryPeer& peer) override;
    QList<ZRHistoricalLibraryPeer> historicalPeers() const;
    void loadPeersFromUserDefaults();

    // --- Browsing
    bool startBonjourPeerBrowser();
    void stopBonjourPeerBrowser();
    // Runs on the main thread only.
    void reachabilityChanged();

    // --- ZRLibraryPeerKeeper
    std::shared_ptr<ZRLibraryPeer> localPeer() const override;
    QString localUsername() const override;
    QString fileServerSessionID() const override;
    QString fileServerID() const override { return m_configuration.fileServerID; }
    std::shared_ptr<ZRLibraryPeerController> makeFileAccessController(const std::shared_ptr<ZRLibraryPeer>& peer) override;
    void persistLinkedPeerWithID(const QString& userName) override;
    void removePeerFromCache(const std::shared_ptr<ZRLibraryPeer>& peer) override;
    std::shared_ptr<ZRPeerPermissionsManager> permissionsAtRemotePeers() const override;
    std::shared_ptr<ZRPeerPermissionsManager> permissionsOnThisMachine() const override;

    // --- ZRServedPeerDirectory
    std::shared_ptr<ZRServedPeer> peerWithName(const QString& userName) override;
    QList<std::shared_ptr<ZRServedPeer>> remotePeers() override;

    // --- ZRServiceBrowserDelegate
    void serviceBrowserWillSearch(ZRServiceBrowser* browser) override;
    void serviceBrowserDidStopSearch(ZRServiceBrowser* browser) override;
    void serviceBrowserDidNotSearch(ZRServiceBrowser* browser, const ZRError& error) override;
    void serviceBrowserDidFindDomain(ZRServiceBrowser* browser, const QString& domain, bool moreComing) override;
    void serviceBrowserDidRemoveDomain(ZRServiceBrowser* browser, const QString& domain, bool moreComing) override;
    void serviceBrowserDidFindService(ZRServiceBrowser* browser, const ZRDiscoveredService& service, bool moreComing) override;
    void serviceBrowserDidRemoveService(
        ZRServiceBrowser* browser, const ZRDiscoveredService& service, bool moreComing) override;
    void serviceWillResolve(const ZRDiscoveredService& service) override;
    void serviceDidResolveAddress(const ZRDiscoveredService& service) override;
    void serviceDidNotResolve(const ZRDiscoveredService& service, const ZRError& error) override;
    void serviceDidUpdateTXTRecordData(const ZRDiscoveredService& service, const QByteArray& data) override;

    // For tests: the service browser while browsing.
    ZRServiceBrowser* serviceBrowser() const;

private:
    explicit ZRLibraryPeerBrowser(Configuration configuration);
    void startObserving();
    void syncSwitchChanged(const QVariant& value);
    void newServiceBrowser();
    void dropServiceBrowser();
    bool isCurrentBrowser(ZRServiceBrowser* browser, const char* callback) const;
    void createOrUpdatePeer(const ZRDiscoveredService& service, const QByteArray& recordData);
    void writeHistoricalPeers(const QList<ZRHistoricalLibraryPeer>& peers);
    std::shared_ptr<ZRUserDefaults> defaults() const;
    void post(const QString& name, const std::shared_ptr<ZRLibraryPeer>& peer) const;

    const Configuration m_configuration;
    mutable std::recursive_mutex m_lock;
    QHash<QString, std::shared_ptr<ZRLibraryPeer>> m_cachedPeerMap;
    QHash<QString, ZRDiscoveredService> m_resolvingServices;
    QHash<QString, std::shared_ptr<ZRLibraryPeer>> m_serviceToPeerMapping;
    std::shared_ptr<ZRLibraryPeer> m_localPeer;
    std::weak_ptr<ZRLibraryFileServer> m_fileServer;
    std::unique_ptr<ZRServiceBrowser> m_serviceBrowser;
    bool m_browsingWanted = false;
    quint64 m_defaultsObservation = 0;
};
