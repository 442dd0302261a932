/*
 * Holds the known library peers in one map keyed by library identifier and keeps it in step with
 * the network. Peers come from the remembered list in user defaults, from Bonjour services once
 * resolved, and from advertisements sent directly; the last two meet in didAddCachedPeer, which
 * merges a newcomer into the entry already held. The sync switch in user defaults says whether
 * browsing is wanted, and reachability then decides on the main thread whether a service browser
 * exists. One mutex guards the map, the service tables, the local peer and the browser pointer,
 * and it is released before notifications are posted.
 */
#include "ZRFoundation/sync/peers/ZRLibraryPeerBrowser.h"

#include "ZRFoundation/files/ZRNetworkStatusController.h"
#include "ZRFoundation/foundation/ZRBundle.h"
#include "ZRFoundation/storage/library/ZRLibraryManager.h"
#include "ZRFoundation/storage/library/ZRSimpleLibraryStoreCoordinator.h"
#include "ZRFoundation/sync/engine/ZRRemoteLibraryManager.h"
#include "ZRFoundation/sync/peers/ZRLibraryPeerFileAccessController.h"
#include "ZRFoundation/sync/peers/ZRPeerPermissionsManager.h"
#include "platform/core/ZRLog.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "platform/dispatch/ZRDispatchQueue.h"
#include "platform/dispatch/ZRMainThread.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/notifications/ZRObjectReference.h"
#include "platform/operations/ZRReachability.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {

// The remembered list is the user's own setting, but a setting another
// program wrote is read with bounds all the same.
constexpr qsizetype maximumStoredPeersText = 1 << 20;
// Counts accepted entries only: reading stops after 1000 of them, and entries skipped for lack of
// an identifier do not use up the allowance.
constexpr qsizetype maximumStoredPeers = 1000;

} // namespace

// Loading and observing cannot move into the constructor, because both use weak_from_this, which
// is empty until a shared_ptr owns the object. Loading comes first, so the remembered peers are in
// the map before observing can start a search.
std::shared_ptr<ZRLibraryPeerBrowser> ZRLibraryPeerBrowser::create(Configuration configuration)
{
    std::shared_ptr<ZRLibraryPeerBrowser> browser(new ZRLibraryPeerBrowser(std::move(configuration)));
    browser->loadPeersFromUserDefaults();
    browser->startObserving();
    return browser;
}

// m_fileServer is read from m_configuration and not from the parameter, which has been moved from
// by then. Members are initialised in the order of their declaration, so m_configuration has to
// stay declared ahead of m_fileServer.
ZRLibraryPeerBrowser::ZRLibraryPeerBrowser(Configuration configuration)
    : m_configuration(std::move(configuration))
    , m_fileServer(m_configuration.fileServer)
{
}

namespace {

// The engine's view of the paired computers, through the shared browser.
class BrowserPeerDirectory : public ZRLibraryPeerDirectory {
public:
    // The reference is weak, so an engine that keeps this directory does not keep the browser
    // alive. Once the browser is gone, the answers become false and 0.
    explicit BrowserPeerDirectory(std::weak_ptr<ZRLibraryPeerBrowser> browser)
        : m_browser(std::move(browser))
    {
    }
    bool isLinked() const override
    {
        const auto browser = m_browser.lock();
        return browser && browser->isLinked();
    }
    // Online and offline pairings are counted apart: with two peers Linked and one LinkedOffline
    // this gives 2, linkedOfflinePeerCount gives 1, and isLinked is true.
    int linkedPeerCount() const override
    {
        const auto browser = m_browser.lock();
        return browser ? int(browser->linkedPeers().size()) : 0;
    }
    int linkedOfflinePeerCount() const override
    {
        const auto browser = m_browser.lock();
        return browser ? int(browser->linkedOfflinePeers().size()) : 0;
    }

private:
    std::weak_ptr<ZRLibraryPeerBrowser> m_browser;
};

} // namespace

// The result is null in the bundle tested for first, so callers have to check it.
std::shared_ptr<ZRLibraryPeerBrowser> ZRLibraryPeerBrowser::sharedInstance()
{
    if (ZRBundle::mainBundle()->isQuotivaBundle())
        return nullptr;
    // The initialiser runs once, on the first call, and other threads calling meanwhile wait for
    // it. Code reached from inside it must not call sharedInstance again, as re-entering the
    // initialisation of a static is undefined. The library identifier is read at that moment and
    // kept.
    static const std::shared_ptr<ZRLibraryPeerBrowser> shared = [] {
        Configuration configuration;
        const auto library = ZRLibraryManager::defaultManager()->persistentLibraryStoreCoordinator();
        configuration.fileServerID = library ? library->localID() : QString();
        if (configuration.fileServerID.isEmpty())
            ZRLogError(QStringLiteral("The shared peer browser was made before a library was open: it has no identifier."));
        std::shared_ptr<ZRLibraryPeerBrowser> browser = create(std::move(configuration));
        if (const auto engine = ZRRemoteLibraryManager::sharedInstance())
            engine->setPeerDirectory(std::make_shared<BrowserPeerDirectory>(browser));
        return browser;
    }();
    return shared;
}

void ZRLibraryPeerBrowser::setFileServer(std::weak_ptr<ZRLibraryFileServer> server)
{
    const std::lock_guard lock(m_lock);
    m_fileServer = std::move(server);
}

// Turns the weak reference into an owning one under the lock, so the server stays alive while the
// caller holds the result. Null means that no server was set or that it has since been destroyed.
std::shared_ptr<ZRLibraryFileServer> ZRLibraryPeerBrowser::fileServer() const
{
    const std::lock_guard lock(m_lock);
    return m_fileServer.lock();
}

// The registrations made in startObserving and startBonjourPeerBrowser hold only weak pointers, so
// they do not prevent destruction and have to be undone here.
ZRLibraryPeerBrowser::~ZRLibraryPeerBrowser()
{
    if (m_defaultsObservation)
        defaults()->removeObserver(m_defaultsObservation);
    ZRNotificationCenter::defaultCenter().removeObserver(this);
    if (m_configuration.reachability)
        m_configuration.reachability->stopNotifier();
    if (m_serviceBrowser)
        m_serviceBrowser->stop();
}

// The remembered list and the sync switch are both reached through this method, which keeps them
// in the same store whether it was configured or is the standard one.
std::shared_ptr<ZRUserDefaults> ZRLibraryPeerBrowser::defaults() const
{
    return m_configuration.defaults ? m_configuration.defaults : ZRUserDefaults::standardUserDefaults();
}

void ZRLibraryPeerBrowser::post(const QString& name, const std::shared_ptr<ZRLibraryPeer>& peer) const
{
    ZRNotificationCenter::defaultCenter().post(name, ZRObjectReference::variant(peer));
}

// --- Lists

QList<std::shared_ptr<ZRLibraryPeer>> ZRLibraryPeerBrowser::rawRemotePeers() const
{
    // The list is a copy made under the lock, so callers can walk it while the map changes, even
    // through their own calls. The peers in it are shared, not copied, and their order is that of
    // the hash.
    const std::lock_guard lock(m_lock);
    return m_cachedPeerMap.values();
}

// Until this computer's own service has been recognised as the local peer, only the offline
// pairings are listed. With one Linked, one Unlinked and one LinkedOffline peer in the map, the
// result holds one peer before that moment and three after it.
QList<std::shared_ptr<ZRLibraryPeer>> ZRLibraryPeerBrowser::remotePeersList() const
{
    const QList<std::shared_ptr<ZRLibraryPeer>> all = rawRemotePeers();
    if (localPeer())
        return all;
    QList<std::shared_ptr<ZRLibraryPeer>> offline;
    for (const auto& peer : all)
        if (peer->peerLinkState() == ZRLibraryPeerLinkStateLinkedOffline)
            offline.append(peer);
    return offline;
}

QList<std::shared_ptr<ZRLibraryPeer>> ZRLibraryPeerBrowser::orderedPeers() const
{
    // State and name are read once into a key before sorting, so a peer that changes state during
    // the sort cannot make the comparisons contradict each other.
    QList<std::pair<std::pair<unsigned, QString>, std::shared_ptr<ZRLibraryPeer>>> keyed;
    for (const auto& peer : remotePeersList())
        keyed.append({{peer->peerLinkState(), peer->name()}, peer});
    // Higher link state values come first, then names in ascending order. QString compares by
    // character code, so "Zoe" sorts before "adam". Equal keys keep the order in which they were
    // read.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& left, const auto& right) {
        if (left.first.first != right.first.first)
            return left.first.first > right.first.first;
        return left.first.second < right.first.second;
    });
    QList<std::shared_ptr<ZRLibraryPeer>> ordered;
    for (const auto& entry : keyed)
        ordered.append(entry.second);
    return ordered;
}

namespace {

QList<std::shared_ptr<ZRLibraryPeer>> peersInState(const QList<std::shared_ptr<ZRLibraryPeer>>& peers, unsigned state)
{
    QList<std::shared_ptr<ZRLibraryPeer>> matching;
    for (const auto& peer : peers)
        if (peer->peerLinkState() == state)
            matching.append(peer);
    return matching;
}

} // namespace

// This filter and the two after it read the whole map rather than remotePeersList, so their
// results do not depend on the local peer being known.
QList<std::shared_ptr<ZRLibraryPeer>> ZRLibraryPeerBrowser::unlinkedPeers() const
{
    return peersInState(rawRemotePeers(), ZRLibraryPeerLinkStateUnlinked);
}

QList<std::shared_ptr<ZRLibraryPeer>> ZRLibraryPeerBrowser::linkedPeers() const
{
    return peersInState(rawRemotePeers(), ZRLibraryPeerLinkStateLinked);
}

QList<std::shared_ptr<ZRLibraryPeer>> ZRLibraryPeerBrowser::linkedOfflinePeers() const
{
    return peersInState(rawRemotePeers(), ZRLibraryPeerLinkStateLinkedOffline);
}

bool ZRLibraryPeerBrowser::isLinkedWithOnlinePeer() const
{
    return !linkedPeers().isEmpty();
}

// A pairing counts even while the other computer is away; isLinkedWithOnlinePeer answers the
// narrower question.
bool ZRLibraryPeerBrowser::isLinked() const
{
    return !linkedOfflinePeers().isEmpty() || isLinkedWithOnlinePeer();
}

// Only peers in the Linked state are examined, so one that has dropped to LinkedOffline no longer
// counts, whatever its sync state says.
bool ZRLibraryPeerBrowser::isSyncing() const
{
    const auto linked = linkedPeers();
    return std::any_of(linked.cbegin(), linked.cend(), [](const auto& peer) { return peer->syncState() != 0; });
}

bool ZRLibraryPeerBrowser::isBrowsing() const
{
    const std::lock_guard lock(m_lock);
    return m_serviceBrowser != nullptr;
}

// The caller does not own this pointer. It stays valid until dropServiceBrowser releases the
// browser, which happens on the main thread, so it should not be stored.
ZRServiceBrowser* ZRLibraryPeerBrowser::serviceBrowser() const
{
    const std::lock_guard lock(m_lock);
    return m_serviceBrowser.get();
}

// --- Look-up and bookkeeping

std::shared_ptr<ZRLibraryPeer> ZRLibraryPeerBrowser::peerWithUserName(const QString& userName) const
{
    // The map is keyed by library identifier and not by user name, so finding a user name means
    // walking the entries.
    for (const auto& peer : rawRemotePeers())
        if (peer->userName() == userName)
            return peer;
    return nullptr;
}

// A key missing from the dictionary becomes an empty string in the user name that is built, so the
// look-up simply goes ahead with that name.
std::shared_ptr<ZRLibraryPeer> ZRLibraryPeerBrowser::peerWithDictionary(const QVariantMap& dictionary) const
{
    return peerWithUserName(ZRLibraryPeer::userName(
        dictionary.value(QStringLiteral("type")).toString(), dictionary.value(QStringLiteral("identifier")).toString()));
}

std::shared_ptr<ZRLibraryPeerController> ZRLibraryPeerBrowser::fileAccessControllerForPeerWithName(
    const QString& userName) const
{
    if (userName.isEmpty()) {
        ZRLogError(QStringLiteral("File access controller requested for an empty peer ID."));
        return nullptr;
    }
    const auto peer = peerWithUserName(userName);
    if (!peer) {
        ZRLogError(QStringLiteral("File access controller requested for invalid peer ID:%1").arg(userName));
        return nullptr;
    }
    return peer->peerController();
}

// Returns the object to use from here on: the argument itself if it was new or is the own library,
// otherwise the entry already cached, updated from the argument. Keeping the old object matters
// because the lists and the service mapping hold pointers to it. peerAdvertisedItself compares the
// result with its argument to tell the two cases apart.
std::shared_ptr<ZRLibraryPeer> ZRLibraryPeerBrowser::didAddCachedPeer(const std::shared_ptr<ZRLibraryPeer>& peer)
{
    if (!peer)
        return nullptr;
    // The own library is handed back without entering the map, which keeps it out of the lists of
    // remote peers.
    if (peer->isOwnLibrary())
        return peer;
    std::shared_ptr<ZRLibraryPeer> cached;
    {
        // Look-up and insertion share one lock, so of two threads reporting the same identifier
        // only one inserts and the other takes the merging path. The keeper is set before the peer
        // becomes visible to other threads.
        const std::lock_guard lock(m_lock);
        cached = m_cachedPeerMap.value(peer->identifier());
        if (!cached) {
            peer->setKeeper(weak_from_this());
            m_cachedPeerMap.insert(peer->identifier(), peer);
        }
    }
    if (!cached) {
        post(ZRLibraryPeerBrowserDidUpdatePeerNotification, peer);
        post(ZRLibraryPeerBrowserResolvedPeerNotification, peer);
        return peer;
    }
    cached->updateMutableProperties(*peer);
    // Peers built from a service or an advertisement start as Unlinked, so an Unlinked newcomer
    // meeting a LinkedOffline entry means the paired computer can be reached again. No other
    // combination changes the link state here.
    if (cached->peerLinkState() == ZRLibraryPeerLinkStateLinkedOffline
        && peer->peerLinkState() == ZRLibraryPeerLinkStateUnlinked) {
        // A paired computer has come back: its permission check records a
        // failure on it, or unpairs it when the other side has.
        cached->setLinkState(ZRLibraryPeerLinkStateLinked);
        // Run on a background queue so that the caller does not wait for the check. The block
        // holds its own shared pointer, which keeps the peer alive until it has run.
        ZRDispatchQueue::global().async([cached] {
            if (const auto controller = cached->peerController())
                controller->canSync();
        });
        cached->setSyncState(ZRLibraryPeerSyncStateIdle);
        cached->setSyncError(ZRError());
    }
    post(ZRLibraryPeerBrowserDidUpdatePeerNotification, cached);
    return cached;
}

// The argument serves only to find the cached entry by identifier; the entry's own link state
// decides what happens. A pairing outlives the disappearance of its computer, while an unpaired
// peer is forgotten.
void ZRLibraryPeerBrowser::didRemoveCachedPeer(const std::shared_ptr<ZRLibraryPeer>& peer)
{
    if (!peer || peer->isOwnLibrary())
        return;
    std::shared_ptr<ZRLibraryPeer> cached;
    {
        const std::lock_guard lock(m_lock);
        cached = m_cachedPeerMap.value(peer->identifier());
    }
    if (!cached) {
        ZRLogError(QStringLiteral("Deactivating non-existent peer."));
        return;
    }
    deactivatePeer(cached);
    switch (cached->peerLinkState()) {
    case ZRLibraryPeerLinkStateLinked:
        // The entry stays in the map, so that didAddCachedPeer can find it and turn it back to
        // Linked when the computer reappears.
        cached->setLinkState(ZRLibraryPeerLinkStateLinkedOffline);
        break;
    case ZRLibraryPeerLinkStateUnlinked:
    case ZRLibraryPeerLinkStateLinking:
        // The keeper is cleared before removal, so observers of the removal notification receive a
        // peer already detached from this browser.
        cached->setKeeper({});
        removePeerFromCache(cached);
        break;
    default:
        ZRLogInfo(QStringLiteral("Deactivating offline peer:%1").arg(cached->description()));
        break;
    }
}

// True means that the service was mapped to a remote peer, which has now been passed to
// didRemoveCachedPeer. An unknown service, or one mapped to the own library, gives false.
bool ZRLibraryPeerBrowser::removeCachedPeerForService(const ZRDiscoveredService& service)
{
    std::shared_ptr<ZRLibraryPeer> peer;
    {
        const std::lock_guard lock(m_lock);
        // Done before the early return, so even a service without a peer is cleared here and
        // serviceBrowserDidFindService will accept it again.
        m_resolvingServices.remove(service.key());
        peer = m_serviceToPeerMapping.value(service.key());
        if (!peer || peer->isOwnLibrary())
            return false;
        m_serviceToPeerMapping.remove(service.key());
    }
    // Called after the lock is released, since it takes the same lock itself and may post a
    // notification.
    didRemoveCachedPeer(peer);
    return true;
}

void ZRLibraryPeerBrowser::deactivatePeer(const std::shared_ptr<ZRLibraryPeer>& peer)
{
    if (peer)
        peer->setFileAccessController(nullptr);
}

void ZRLibraryPeerBrowser::removePeerFromCache(const std::shared_ptr<ZRLibraryPeer>& peer)
{
    if (!peer)
        return;
    bool removed = false;
    {
        const std::lock_guard lock(m_lock);
        // The count returned by remove tells whether this call took the entry out. If two threads
        // remove the same peer, only one of them posts the notification.
        removed = m_cachedPeerMap.remove(peer->identifier()) > 0;
    }
    if (removed)
        post(ZRLibraryPeerBrowserDidRemovePeerNotification, peer);
}

void ZRLibraryPeerBrowser::advertiseSelfToPeer(const std::shared_ptr<ZRLibraryPeer>& peer)
{
    const auto controller = peer ? peer->peerController() : nullptr;
    if (!controller) {
        ZRLogError(QStringLiteral("Attempt to advertise self to peer %1 which does not have a file access controller")
                       .arg(peer ? peer->description() : QString()));
        return;
    }
    // A missing local peer is no error: createOrUpdatePeer advertises to the known peers as soon
    // as the local one is recognised.
    const auto local = localPeer();
    if (!local)
        return;
    controller->updateClientWithUsernameAndPasswordIfExists();
    // The description is copied as text so that the completion block can log it without holding on
    // to the peer.
    const QString described = peer->description();
    controller->advertiseLocalPeer(local->dictionary(), [described](const QVariantMap&, const ZRError& error) {
        if (error)
            ZRLogError(QStringLiteral("Advertising self to peer %1 failed with error %2").arg(described, error.debugDescription()));
    });
}

void ZRLibraryPeerBrowser::peerAdvertisedItself(
    const QVariant& peerData, const QString& fromAddress, const QString& authenticatedUserName)
{
    // A value that is not a map turns into an empty one, and absent keys read as empty text or
    // port 0. Such data then fails the identifier check below.
    const QVariantMap data = peerData.toMap();
    const auto text = [&](const char* key) { return data.value(QLatin1String(key)).toString(); };
    const auto peer = ZRLibraryPeer::create(text("name"), text("host"), text("domain"), text("type"), text("identifier"),
        data.value(QStringLiteral("port")).toLongLong(), data.value(QStringLiteral("addresses")).toList(),
        ZRLibraryPeerLinkStateUnlinked, weak_from_this());
    if (peer->identifier().isEmpty()) {
        ZRLogWarning(QStringLiteral("Ignored an advertisement without a library identifier from %1").arg(fromAddress));
        return;
    }
    peer->setSessionIdentifier(text("sessionIdentifier"));
    if (!fromAddress.isEmpty())
        peer->setAddress(fromAddress);
    // Whoever can reach this computer's server may advertise; only the
    // paired computer itself, proven by its password and certificate, may
    // move its pairing to another address.
    if (const auto cached = peerWithUserName(peer->userName())) {
        // This test has to come before didAddCachedPeer, which would copy the new details into the
        // entry and could set a LinkedOffline peer back to Linked. For an entry that is not
        // paired, the authenticated name is not consulted.
        const unsigned state = cached->peerLinkState();
        const bool paired = state == ZRLibraryPeerLinkStateLinked || state == ZRLibraryPeerLinkStateLinkedOffline;
        if (paired && authenticatedUserName != cached->userName()) {
            ZRLogWarning(QStringLiteral("Ignored an advertisement for the paired peer %1 from %2 that did not come over "
                                        "its own credentials")
                             .arg(cached->description(), fromAddress));
            return;
        }
    }
    const auto merged = didAddCachedPeer(peer);
    if (merged == peer)
        ZRLogInfo(QStringLiteral("Received information about new peer outside of bonjour: %1").arg(peer->description()));
    else
        ZRLogInfo(QStringLiteral("Updated peer information from advertisment for %1").arg(peer->description()));
}

// Yields a peer only if the service has a name and its TXT record holds both a library identifier
// and a session identifier; otherwise it logs the reason and returns null.
std::shared_ptr<ZRLibraryPeer> ZRLibraryPeerBrowser::peerFromService(
    const ZRDiscoveredService& service, const QByteArray& recordData)
{
    const QString identifier = libraryIdentifierForRecordData(recordData);
    // A TXT record is binary, with a length byte before each entry, so it is logged as
    // hexadecimal.
    const QString described = QString::fromUtf8(recordData.toHex());
    if (identifier.isEmpty()) {
        ZRLogWarning(QStringLiteral("Resolved address for service of type %1 on domain %2 with no library identifier: %3 (TXT: %4)")
                         .arg(service.type, service.domain, service.name, described));
        return nullptr;
    }
    if (service.name.isEmpty()) {
        ZRLogWarning(QStringLiteral("Resolved address for service of type %1 on domain %2 with no deviceName: %3 (TXT: %4)")
                         .arg(service.type, service.domain, service.name, described));
        return nullptr;
    }
    const QString session = sessionIdentifierForRecordData(recordData);
    if (session.isEmpty()) {
        ZRLogWarning(QStringLiteral("Resolved address for service of type %1 on domain %2 with no session identifier: %3 (TXT: %4)")
                         .arg(service.type, service.domain, service.name, described));
        return nullptr;
    }
    // Starts as Unlinked even for a paired computer: didAddCachedPeer relies on that to recognise
    // a return. The keeper is left empty and is set by createOrUpdatePeer.
    const auto peer = ZRLibraryPeer::create(service.name, service.hostName, service.domain, service.type, identifier,
        service.port, QVariantList(service.addresses.cbegin(), service.addresses.cend()), ZRLibraryPeerLinkStateUnlinked, {});
    peer->setSessionIdentifier(session);
    peer->setDiscoveredByBonjour(true);
    return peer;
}

// A record without the key gives an empty string, which peerFromService treats as a reason to
// reject the service.
QString ZRLibraryPeerBrowser::libraryIdentifierForRecordData(const QByteArray& recordData)
{
    return QString::fromUtf8(
        ZRDiscoveredService::dictionaryFromTXTRecordData(recordData).value(ZRLibraryFileServerLibraryIdentifierTXTKey));
}

QString ZRLibraryPeerBrowser::sessionIdentifierForRecordData(const QByteArray& recordData)
{
    return QString::fromUtf8(
        ZRDiscoveredService::dictionaryFromTXTRecordData(recordData).value(ZRLibraryFileServerSessionIdentifierTXTKey));
}

// A service that turns out to be this computer's own becomes the local peer and sets off
// advertising to the others. A service of another computer goes into the map and is tied to its
// service key.
void ZRLibraryPeerBrowser::createOrUpdatePeer(const ZRDiscoveredService& service, const QByteArray& recordData)
{
    const auto peer = peerFromService(service, recordData);
    if (!peer)
        return;
    peer->setKeeper(weak_from_this());
    if (peer->isOwnLibrary()) {
        ZRLogWarning(QStringLiteral("Encountered a peer looking like localhost: %1 (with sessionID %2)")
                         .arg(peer->description(), peer->sessionIdentifier()));
        {
            const std::lock_guard lock(m_lock);
            if (m_localPeer)
                ZRLogInfo(QStringLiteral("Replacing localPeer %1 with %2").arg(m_localPeer->description(), peer->description()));
            m_localPeer = peer;
        }
        // Peers found before the local one was known have not been advertised to from here, so
        // that is made up for now. m_localPeer has to be set before this loop: without it
        // orderedPeers returns only LinkedOffline peers, which the loop skips, and nobody would be
        // told.
        for (const auto& other : orderedPeers())
            if (other->peerLinkState() != ZRLibraryPeerLinkStateLinkedOffline)
                advertiseSelfToPeer(other);
        ZRNotificationCenter::defaultCenter().post(
            ZRLibraryPeerBrowserBroadcastSuccessfulNotification, ZRObjectReference::variant(this));
        return;
    }
    bool known = false;
    {
        const std::lock_guard lock(m_lock);
        // Asked before didAddCachedPeer, because afterwards the identifier is in the map in either
        // case. The answer only selects the log text.
        known = m_cachedPeerMap.contains(peer->identifier());
    }
    const auto cached = didAddCachedPeer(peer);
    {
        const std::lock_guard lock(m_lock);
        // The mapping points to the cached object, not to the peer just built, which may have been
        // merged and discarded. A later removal event carries only the service, and this is how
        // its peer is found.
        m_serviceToPeerMapping.insert(service.key(), cached);
    }
    if (known)
        ZRLogInfo(QStringLiteral("Updated peer information from bonjour: %1").arg(cached->description()));
    else
        ZRLogInfo(QStringLiteral("Received information about previously unknown peer from bonjour: %1").arg(cached->description()));
    if (localPeer())
        advertiseSelfToPeer(cached);
}

// --- Remembered peers

QList<ZRHistoricalLibraryPeer> ZRLibraryPeerBrowser::historicalPeers() const
{
    const QString stored = defaults()->stringForKey(ZRStoredLibraryPeers);
    // The size is counted in UTF-16 units, not bytes. Text above the limit reads as an empty list
    // and is not parsed.
    if (stored.isEmpty() || stored.size() > maximumStoredPeersText)
        return {};
    // Text that is not valid JSON, or whose top level is not an array, gives an empty array, so
    // the loop is skipped and no peers are returned.
    const QJsonDocument document = QJsonDocument::fromJson(stored.toUtf8());
    QList<ZRHistoricalLibraryPeer> peers;
    for (const QJsonValue& entry : document.array()) {
        if (peers.size() >= maximumStoredPeers)
            break;
        const ZRHistoricalLibraryPeer peer = ZRHistoricalLibraryPeer::fromArchive(entry.toObject().toVariantMap());
        // An entry without an identifier is dropped, since the identifier is the key under which
        // the peer would be cached.
        if (!peer.identifier().isEmpty())
            peers.append(peer);
    }
    return peers;
}

// Replaces the whole stored list, so callers have to pass the entries they want to keep as well as
// the changed ones.
void ZRLibraryPeerBrowser::writeHistoricalPeers(const QList<ZRHistoricalLibraryPeer>& peers)
{
    QJsonArray list;
    for (const auto& peer : peers)
        list.append(QJsonObject::fromVariantMap(peer.archive()));
    defaults()->setString(QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact)), ZRStoredLibraryPeers);
}

void ZRLibraryPeerBrowser::addHistoricalPeer(const ZRHistoricalLibraryPeer& peer)
{
    QList<ZRHistoricalLibraryPeer> peers = historicalPeers();
    if (peers.contains(peer))
        return;
    peers.append(peer);
    writeHistoricalPeers(peers);
}

void ZRLibraryPeerBrowser::removeHistoricalPeer(const ZRHistoricalLibraryPeer& peer)
{
    QList<ZRHistoricalLibraryPeer> peers = historicalPeers();
    // removeAll returns how many entries it took out; with 0 there is nothing to change and the
    // stored text is left alone.
    if (peers.removeAll(peer) == 0)
        return;
    writeHistoricalPeers(peers);
}

// Resets the map to the remembered peers. With two peers remembered and three more found on the
// network, five entries shrink to two, and no removal notifications are posted. The local peer and
// the table of resolving services are left as they are.
void ZRLibraryPeerBrowser::loadPeersFromUserDefaults()
{
    QHash<QString, std::shared_ptr<ZRLibraryPeer>> loaded;
    // The new map is built before the lock is taken, so reading and parsing the defaults does not
    // hold up other threads. If an identifier occurs twice, the later entry replaces the earlier
    // one.
    for (const auto& remembered : historicalPeers())
        loaded.insert(remembered.identifier(), ZRLibraryPeer::createFromHistorical(remembered, weak_from_this()));
    {
        const std::lock_guard lock(m_lock);
        m_cachedPeerMap = loaded;
        // The mappings refer to peer objects of the previous map, so they are dropped together
        // with it.
        m_serviceToPeerMapping.clear();
    }
    ZRLogInfo(QStringLiteral("Finished reading up user defaults"));
}

// --- Browsing

void ZRLibraryPeerBrowser::startObserving()
{
    const std::weak_ptr<ZRLibraryPeerBrowser> weak = weak_from_this();
    m_defaultsObservation = defaults()->addObserver(ZRLibraryFileServerSyncEnabledKey, [weak](const QString&, const QVariant& value) {
        if (const auto self = weak.lock())
            self->syncSwitchChanged(value);
    });
    // The observer reacts to later changes; this call applies the value already stored, so a
    // switch left on starts browsing at once.
    syncSwitchChanged(defaults()->objectForKey(ZRLibraryFileServerSyncEnabledKey));
}

void ZRLibraryPeerBrowser::syncSwitchChanged(const QVariant& value)
{
    // Text is excluded by its type because a QString also counts as convertible to a number. So
    // true and the number 1 switch browsing on, while false, 0, a missing value and the string "1"
    // switch it off.
    const bool on = value.isValid() && (value.typeId() == QMetaType::Bool || value.canConvert<qlonglong>())
        && value.typeId() != QMetaType::QString && value.toBool();
    if (on)
        startBonjourPeerBrowser();
    else
        stopBonjourPeerBrowser();
}

// Records the wish and subscribes to network changes; the service browser itself is made later, in
// reachabilityChanged. The return value therefore does not say that a search is running.
bool ZRLibraryPeerBrowser::startBonjourPeerBrowser()
{
    const std::weak_ptr<ZRLibraryPeerBrowser> weak = weak_from_this();
    {
        const std::lock_guard lock(m_lock);
        m_browsingWanted = true;
    }
    // Moves the work to the main queue whichever thread the notifier uses, because
    // reachabilityChanged refuses to run anywhere else. The weak pointer lets the browser be
    // destroyed while a block is still waiting.
    const auto onMain = [weak] {
        ZRDispatchQueue::main().async([weak] {
            if (const auto self = weak.lock())
                self->reachabilityChanged();
        });
    };
    if (m_configuration.reachability) {
        m_configuration.reachability->startNotifier(onMain);
    } else {
        // Removing any earlier registration first keeps a repeated start from handling each
        // network change twice.
        ZRNotificationCenter::defaultCenter().removeObserver(this, ZRNetworkStatusChangedNotification);
        ZRNotificationCenter::defaultCenter().addObserver(
            this, ZRNetworkStatusChangedNotification, {}, [onMain](const ZRNotification&) { onMain(); });
    }
    // Evaluates the present network once, so a connection that is already up does not have to
    // change before the search starts.
    onMain();
    return true;
}

void ZRLibraryPeerBrowser::stopBonjourPeerBrowser()
{
    {
        const std::lock_guard lock(m_lock);
        // Cleared first, so that a reachabilityChanged block already waiting on the main queue
        // returns early instead of making a new browser.
        m_browsingWanted = false;
    }
    if (m_configuration.reachability)
        m_configuration.reachability->stopNotifier();
    else
        ZRNotificationCenter::defaultCenter().removeObserver(this, ZRNetworkStatusChangedNotification);
    const std::weak_ptr<ZRLibraryPeerBrowser> weak = weak_from_this();
    // The browser is made on the main thread, so it is dropped there too. Dropping comes before
    // reloading, so the old browser is detached when the map returns to the remembered peers.
    ZRDispatchQueue::main().async([weak] {
        const auto self = weak.lock();
        if (!self)
            return;
        self->dropServiceBrowser();
        self->loadPeersFromUserDefaults();
    });
}

void ZRLibraryPeerBrowser::reachabilityChanged()
{
    if (!zr::isMainThread()) {
        ZRLogError(QStringLiteral("Reachability notification was not posted on the main runloop."));
        return;
    }
    {
        const std::lock_guard lock(m_lock);
        // Checked again here because the switch may have been turned off between the posting of
        // this call and its execution.
        if (!m_browsingWanted)
            return;
    }
    const std::shared_ptr<ZRReachability> monitor = m_configuration.reachability
        ? m_configuration.reachability
        : ZRNetworkStatusController::sharedNetworkStatusController()->reachability();
    // A local network, wired as well as Wi-Fi, is where peers are found.
    const bool local = monitor && monitor->currentStatus() == ZRReachabilityStatus::Reachable
        && monitor->isReachableViaLocalNetwork();
    if (local) {
        // A browser that exists is left running through repeated notices. Replacing it would begin
        // a new search, and serviceBrowserWillSearch would then reset the map.
        if (!isBrowsing())
            newServiceBrowser();
    } else {
        dropServiceBrowser();
    }
}

void ZRLibraryPeerBrowser::newServiceBrowser()
{
    std::unique_ptr<ZRServiceBrowser> made
        = m_configuration.makeServiceBrowser ? m_configuration.makeServiceBrowser() : ZRServiceBrowser::createDefault();
    if (!made)
        return;
    // The delegate and m_serviceBrowser are both set before the search begins, since
    // isCurrentBrowser rejects callbacks from a browser that is not stored yet. The raw pointer is
    // taken first because made is empty after the move.
    made->setDelegate(weak_from_this());
    ZRServiceBrowser* browser = made.get();
    {
        const std::lock_guard lock(m_lock);
        m_serviceBrowser = std::move(made);
    }
    browser->searchForServices(ZRLibraryFileServerServerType, ZRLibraryFileServerBonjourDomain);
    ZRNotificationCenter::defaultCenter().post(
        ZRLibraryPeerBrowserDidStartServiceBrowserNotification, ZRObjectReference::variant(this));
}

// The browser is taken out under the lock but stopped outside it. From the moment it is taken out,
// isCurrentBrowser turns away its late callbacks, and clearing the delegate before stop detaches
// this object from the stopping itself.
void ZRLibraryPeerBrowser::dropServiceBrowser()
{
    std::unique_ptr<ZRServiceBrowser> dropped;
    {
        const std::lock_guard lock(m_lock);
        dropped = std::move(m_serviceBrowser);
        // Cleared even when there was no browser, so that the next search can find and resolve the
        // same services afresh.
        m_resolvingServices.clear();
    }
    if (!dropped)
        return;
    dropped->setDelegate({});
    dropped->stop();
}

// Callbacks can come from a browser that has been replaced or dropped. Acting on them would change
// peers that belong to the current search, so the pointers are compared and a mismatch is logged.
bool ZRLibraryPeerBrowser::isCurrentBrowser(ZRServiceBrowser* browser, const char* callback) const
{
    const ZRServiceBrowser* current = serviceBrowser();
    if (browser && browser == current)
        return true;
    ZRLogError(QStringLiteral("%1 encountered unexpected Net Service Browser:%2\n instead of%3")
                   .arg(QString::fromLatin1(callback))
                   .arg(quintptr(browser), 0, 16)
                   .arg(quintptr(current), 0, 16));
    return false;
}

void ZRLibraryPeerBrowser::serviceBrowserWillSearch(ZRServiceBrowser* browser)
{
    if (!isCurrentBrowser(browser, "netServiceBrowserWillSearch:"))
        return;
    ZRLogWarning(QStringLiteral("Library peer browser will search. Clearing previously known peers and resetting from user defaults."));
    // A new search will report what is present now, so peers known only from an earlier search are
    // let go first.
    loadPeersFromUserDefaults();
}

void ZRLibraryPeerBrowser::serviceBrowserDidStopSearch(ZRServiceBrowser* browser)
{
    if (!isCurrentBrowser(browser, "netServiceBrowserDidStopSearch:"))
        return;
    ZRLogInfo(QStringLiteral("Library peer browser stopped searching."));
}

void ZRLibraryPeerBrowser::serviceBrowserDidNotSearch(ZRServiceBrowser* browser, const ZRError& error)
{
    if (!isCurrentBrowser(browser, "netServiceBrowser: didNotSearch:"))
        return;
    ZRLogError(QStringLiteral("ERROR! Library peer browser could not search for services: %1").arg(error.debugDescription()));
}

void ZRLibraryPeerBrowser::serviceBrowserDidFindDomain(ZRServiceBrowser* browser, const QString& domain, bool moreComing)
{
    if (!isCurrentBrowser(browser, "netServiceBrowser: didFindDomain:"))
        return;
    if (domain == ZRLibraryFileServerBonjourDomain || domain == ZRLibraryFileServerBonjourDomain + QLatin1Char('.'))
        ZRLogInfo(QStringLiteral("Library peer browser found domain %1 (more coming:%2)").arg(domain).arg(int(moreComing)));
    else
        ZRLogError(QStringLiteral("Unexpected mDSN domain %1 reported in netServiceBrowser: didFindDomain: moreComing:").arg(domain));
}

void ZRLibraryPeerBrowser::serviceBrowserDidRemoveDomain(ZRServiceBrowser* browser, const QString& domain, bool)
{
    if (!isCurrentBrowser(browser, "netServiceBrowser: didRemoveDomain: moreComing:"))
        return;
    // Walks a copy of the list, because didRemoveCachedPeer may take entries out of the map during
    // the loop.
    for (const auto& peer : rawRemotePeers())
        if (peer->domain() == domain)
            didRemoveCachedPeer(peer);
}

void ZRLibraryPeerBrowser::serviceBrowserDidFindService(ZRServiceBrowser* browser, const ZRDiscoveredService& service, bool)
{
    if (!isCurrentBrowser(browser, "netServiceBrowser: didFindService: moreComing:"))
        return;
    // A service is expected here in its unresolved form, with neither host name nor addresses; one
    // that already has either is logged and not resolved.
    if (!service.hostName.isEmpty()) {
        ZRLogError(QStringLiteral("Net service with resolved host name %1 reported to netServiceBrowser: didFindService: moreComing:")
                       .arg(service.hostName));
        return;
    }
    if (!service.addresses.isEmpty()) {
        ZRLogError(QStringLiteral("Net service with %1 resolved addresses reported to netServiceBrowser: didFindService: moreComing:")
                       .arg(service.addresses.size()));
        return;
    }
    {
        const std::lock_guard lock(m_lock);
        // An entry marks a service that is being resolved or has been resolved already, so a
        // repeated report does not start a second resolution. The mark goes when the service is
        // removed, fails to resolve, or the browser is dropped.
        if (m_resolvingServices.contains(service.key())) {
            ZRLogError(QStringLiteral("Net service with existing delegate reported to netServiceBrowser: didFindService: moreComing:"));
            return;
        }
        m_resolvingServices.insert(service.key(), service);
    }
    ZRLogInfo(QStringLiteral("Library peer browser found service %1").arg(service.name));
    browser->resolve(service);
}

void ZRLibraryPeerBrowser::serviceBrowserDidRemoveService(ZRServiceBrowser* browser, const ZRDiscoveredService& service, bool)
{
    if (!isCurrentBrowser(browser, "netServiceBrowser: didRemoveService: moreComing:"))
        return;
    removeCachedPeerForService(service);
}

void ZRLibraryPeerBrowser::serviceWillResolve(const ZRDiscoveredService& service)
{
    const std::lock_guard lock(m_lock);
    if (!m_resolvingServices.contains(service.key()))
        m_resolvingServices.insert(service.key(), service);
}

void ZRLibraryPeerBrowser::serviceDidResolveAddress(const ZRDiscoveredService& service)
{
    // Resolving without addresses is treated like the loss of the service: a paired peer goes
    // offline and an unpaired one leaves the map.
    if (service.addresses.isEmpty()) {
        ZRLogError(QStringLiteral("Library peer service did resolve Net Service with no addresses: %1").arg(service.name));
        removeCachedPeerForService(service);
        return;
    }
    {
        const std::lock_guard lock(m_lock);
        // Overwrites the bare entry from discovery with the resolved form, from which
        // serviceDidUpdateTXTRecordData later takes the host and addresses.
        m_resolvingServices.insert(service.key(), service);
    }
    // A TXT record without content is a single zero byte, and an entry needs a length byte plus at
    // least one more. With less than 2 bytes no peer is made yet; serviceDidUpdateTXTRecordData
    // can still supply the record.
    if (service.txtRecordData.size() >= 2)
        createOrUpdatePeer(service, service.txtRecordData);
}

void ZRLibraryPeerBrowser::serviceDidNotResolve(const ZRDiscoveredService& service, const ZRError& error)
{
    ZRLogWarning(QStringLiteral("Library peer service did not resolve: %1\n with error: %2").arg(service.name, error.debugDescription()));
    // Only the mark is taken away, which allows another attempt. A peer already cached for this
    // service stays as it is.
    const std::lock_guard lock(m_lock);
    m_resolvingServices.remove(service.key());
}

void ZRLibraryPeerBrowser::serviceDidUpdateTXTRecordData(const ZRDiscoveredService& service, const QByteArray& data)
{
    if (data.isEmpty()) {
        ZRLogError(QStringLiteral("Empty TXT record data passed to netService: didUpdateTXTRecordData:"));
        return;
    }
    // Starts from the service as passed in and prefers the stored, resolved form if there is one.
    // The new record is put into this local copy; the stored entry is not changed.
    ZRDiscoveredService resolved = service;
    {
        const std::lock_guard lock(m_lock);
        // The service as it resolved, with its host and addresses.
        if (const auto known = m_resolvingServices.constFind(service.key()); known != m_resolvingServices.constEnd())
            resolved = *known;
    }
    resolved.txtRecordData = data;
    createOrUpdatePeer(resolved, data);
}

// --- ZRLibraryPeerKeeper

std::shared_ptr<ZRLibraryPeer> ZRLibraryPeerBrowser::localPeer() const
{
    const std::lock_guard lock(m_lock);
    return m_localPeer;
}

QString ZRLibraryPeerBrowser::localUsername() const
{
    return ZRLibraryPeer::userName(ZRLibraryFileServerServerType, m_configuration.fileServerID);
}

// A configured source comes first. Otherwise the session belongs to the running file server, and
// the result is empty when there is none.
QString ZRLibraryPeerBrowser::fileServerSessionID() const
{
    if (m_configuration.sessionID)
        return m_configuration.sessionID();
    const auto server = fileServer();
    return server ? server->sessionID() : QString();
}

// A controller from the configured factory is returned as it is, without a file server being set
// here. The default one receives the server held at this moment; setFileServer does not pass a
// later server on to controllers already made.
std::shared_ptr<ZRLibraryPeerController> ZRLibraryPeerBrowser::makeFileAccessController(
    const std::shared_ptr<ZRLibraryPeer>& peer)
{
    if (m_configuration.makeController)
        return m_configuration.makeController(peer);
    const auto controller = ZRLibraryPeerFileAccessController::create(peer);
    if (controller)
        controller->setFileServer(fileServer());
    return controller;
}

void ZRLibraryPeerBrowser::persistLinkedPeerWithID(const QString& userName)
{
    if (userName.isEmpty()) {
        ZRLogError(QStringLiteral("Attempt to persist a linked peer for an empty peer ID."));
        return;
    }
    const auto peer = peerWithUserName(userName);
    if (!peer) {
        ZRLogError(QStringLiteral("Attempt to persist a linked peer for invalid peer ID:%1").arg(userName));
        return;
    }
    // The link state is set before the historical entry is built from the peer, so the entry is
    // taken from a peer that already counts as linked. Being in the stored list is what brings the
    // peer back when the map is reloaded.
    peer->setLinkState(ZRLibraryPeerLinkStateLinked);
    addHistoricalPeer(ZRHistoricalLibraryPeer(*peer));
}

std::shared_ptr<ZRPeerPermissionsManager> ZRLibraryPeerBrowser::permissionsAtRemotePeers() const
{
    return m_configuration.permissionsAtRemotePeers ? m_configuration.permissionsAtRemotePeers
                                                    : ZRPeerPermissionsManager::permissionsAtRemotePeers();
}

std::shared_ptr<ZRPeerPermissionsManager> ZRLibraryPeerBrowser::permissionsOnThisMachine() const
{
    return m_configuration.permissionsOnThisMachine ? m_configuration.permissionsOnThisMachine
                                                    : ZRPeerPermissionsManager::permissionsOnThisMachine();
}

// --- ZRServedPeerDirectory

std::shared_ptr<ZRServedPeer> ZRLibraryPeerBrowser::peerWithName(const QString& userName)
{
    return peerWithUserName(userName);
}

// Follows remotePeersList and so lists only offline pairings until the local peer is known,
// whereas peerWithName searches the whole map. Before that moment a peer can be found by name and
// still be absent from this list.
QList<std::shared_ptr<ZRServedPeer>> ZRLibraryPeerBrowser::remotePeers()
{
    QList<std::shared_ptr<ZRServedPeer>> served;
    for (const auto& peer : remotePeersList())
        served.append(peer);
    return served;
}
