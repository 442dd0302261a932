/*
 * Turns engine, peer and defaults events into four stored numbers and a status text, and tells
 * observers which property changed. A handler asks the callbacks in m_sources for fresh answers, a
 * setter stores the result under m_lock, and announce() then calls the observers with the lock
 * released. The overall availability is derived from the two stored partial values, so it is
 * computed after them. The status text takes another path: it arrives inside the notifications
 * themselves.
 */
#include "ZRFoundation/sync/peers/ZRSyncAvailabilityService.h"

#include "ZRFoundation/foundation/ZRBundle.h"

#include "ZRFoundation/sync/engine/ZRRemoteLibraryManager.h"
#include "ZRFoundation/sync/engine/ZRRemoteLibraryManagerNames.h"
#include "ZRFoundation/sync/merge/ZRMergeNames.h"
#include "ZRFoundation/sync/peers/ZRLibraryFileServer.h"
#include "ZRFoundation/sync/peers/ZRLibraryPeer.h"
#include "ZRFoundation/sync/peers/ZRLibraryPeerBrowser.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "platform/notifications/ZRNotificationCenter.h"

#include <QCoreApplication>

namespace {

QString serviceText(const char* key)
{
    return QCoreApplication::translate("ZRSyncAvailabilityService", key);
}

// The peer file-access controller's failure notification.
const QString peerControllerSyncRequestFailed = QStringLiteral("ZRLibraryPeerFileAccessControllerSyncRequestFailed");

// A source left empty counts as false, so a service built with only some callbacks still computes
// its values.
bool call(const std::function<bool()>& source)
{
    return source && source();
}

} // namespace

std::shared_ptr<ZRSyncAvailabilityService> ZRSyncAvailabilityService::create(Sources sources)
{
    // make_shared cannot reach the private constructor, hence the plain new. Registration has to
    // wait until this pointer exists: inside the constructor weak_from_this() would be empty and
    // the handlers could not lock it.
    std::shared_ptr<ZRSyncAvailabilityService> service(new ZRSyncAvailabilityService(std::move(sources)));
    service->registerForNotifications();
    // Computed in the order of an update, stored without announcing.
    service->m_syncingState = service->currentSyncingState();
    service->m_localSyncAvailability = service->currentLocalSyncAvailability();
    service->m_sharedLibrarySyncAvailability = service->currentSharedLibrarySyncAvailability();
    // Reads the two members stored just above; computed earlier it would see their initial zeros
    // and yield 2 even with shared-library sync on.
    service->m_syncAvailability = service->currentSyncAvailability();
    return service;
}

std::shared_ptr<ZRSyncAvailabilityService> ZRSyncAvailabilityService::sharedInstance()
{
    if (ZRBundle::mainBundle()->isQuotivaBundle())
        return nullptr;
    static const std::shared_ptr<ZRSyncAvailabilityService> shared = [] {
        // Weak pointers keep this long-lived service from extending the life of the engine or the
        // browser; once either is gone, its callbacks answer false or 0. The lookup happens a
        // single time, so a pointer that is empty at the first call stays empty.
        const std::weak_ptr<ZRRemoteLibraryManager> engine = ZRRemoteLibraryManager::sharedInstance();
        const std::weak_ptr<ZRLibraryPeerBrowser> browser = ZRLibraryPeerBrowser::sharedInstance();
        Sources sources;
        sources.localNetworkSyncEnabled = [engine] {
            const auto running = engine.lock();
            return running && running->localNetworkSyncEnabled();
        };
        sources.sharedLibrarySyncEnabled = [engine] {
            const auto running = engine.lock();
            return running && running->sharedLibrarySyncEnabled();
        };
        sources.engineSyncState = [engine] {
            const auto running = engine.lock();
            return running ? running->syncState() : 0;
        };
        sources.hasLinkedOnlinePeers = [browser] {
            const auto peers = browser.lock();
            return peers && !peers->linkedPeers().isEmpty();
        };
        sources.hasLinkedOfflinePeers = [browser] {
            const auto peers = browser.lock();
            return peers && !peers->linkedOfflinePeers().isEmpty();
        };
        sources.peersAreSyncing = [browser] {
            const auto peers = browser.lock();
            return peers && peers->isSyncing();
        };
        return create(std::move(sources));
    }();
    return shared;
}

ZRSyncAvailabilityService::ZRSyncAvailabilityService(Sources sources)
    : m_sources(std::move(sources))
{
}

ZRSyncAvailabilityService::~ZRSyncAvailabilityService()
{
    ZRNotificationCenter::defaultCenter().removeObserver(this);
    // A token of 0 means no defaults observer was registered. Otherwise the removal must reach the
    // same defaults object that registerForNotifications() chose, so the choice is repeated here.
    if (m_defaultsObservation) {
        const auto defaults = m_sources.defaults ? m_sources.defaults : ZRUserDefaults::standardUserDefaults();
        defaults->removeObserver(m_defaultsObservation);
    }
}

void ZRSyncAvailabilityService::registerForNotifications()
{
    ZRNotificationCenter& center = ZRNotificationCenter::defaultCenter();
    const std::weak_ptr<ZRSyncAvailabilityService> weak = weak_from_this();
    // Wraps a handler so that it runs only if the service can still be locked, and keeps the
    // service alive until the handler returns. Capturing a shared pointer instead would keep the
    // service from being destroyed while it is registered.
    const auto on = [&](const QString& name, std::function<void(ZRSyncAvailabilityService&, const ZRNotification&)> handler) {
        center.addObserver(this, name, {}, [weak, handler](const ZRNotification& notification) {
            if (const auto self = weak.lock())
                handler(*self, notification);
        });
    };
    const auto pullOnly = [](ZRSyncAvailabilityService& self, const ZRNotification& note) { self.pullStatusFromNotification(note); };
    // The state goes in first: storing the status announces syncingStateDescription, and an
    // observer reading it then must find the new state.
    const auto stateAndPull = [](ZRSyncAvailabilityService& self, const ZRNotification& note) {
        self.setSyncingState(self.currentSyncingState());
        self.pullStatusFromNotification(note);
    };
    const auto updateAndPull = [](ZRSyncAvailabilityService& self, const ZRNotification& note) {
        self.updateAvailability();
        self.pullStatusFromNotification(note);
    };
    on(ZRRemoteLibraryManagerStatusUpdated, pullOnly);
    for (const QString& name : {ZRRemoteLibraryManagerSyncStarted, ZRRemoteLibraryManagerSyncFinished,
             ZRRemoteLibraryManagerSyncAborted, ZRRemoteLibraryManagerSyncProgressUpdated,
             ZRRemoteLibraryManagerSyncStateChanged})
        on(name, stateAndPull);
    for (const QString& name : {ZRRemoteLibraryManagerSyncSetUp, ZRRemoteLibraryManagerUnlinked})
        on(name, updateAndPull);
    on(ZRRemoteLibraryManagerSyncPrefsUpdatedNotification,
        [](ZRSyncAvailabilityService& self, const ZRNotification&) { self.updateAvailability(); });
    for (const QString& name : {ZRRemoteLibraryFileServerSyncRequestApproved, ZRRemoteLibraryFileServerSyncRequestDenied,
             ZRRemoteLibraryFileServerSyncRequestFailed, peerControllerSyncRequestFailed,
             ZRLibraryPeerBrowserDidRemovePeerNotification, ZRLibraryPeerBrowserDidUpdatePeerNotification,
             ZRLibraryPeerBrowserResolvedPeerNotification, ZRLibraryPeerLinkStateUpdated})
        on(name, [](ZRSyncAvailabilityService& self, const ZRNotification& note) { self.peersChanged(note); });
    on(ZRLibraryPeerSyncStateUpdated,
        [](ZRSyncAvailabilityService& self, const ZRNotification&) { self.setSyncingState(self.currentSyncingState()); });

    const auto defaults = m_sources.defaults ? m_sources.defaults : ZRUserDefaults::standardUserDefaults();
    m_defaultsObservation = defaults->addObserver(ZRLibraryFileServerSyncEnabledKey, [weak](const QString&, const QVariant&) {
        if (const auto self = weak.lock())
            self->updateAvailability();
    });
}

void ZRSyncAvailabilityService::peersChanged(const ZRNotification& notification)
{
    // Posted before the recomputation, so a receiver that reads the availabilities right away may
    // still get the values from before this peer change.
    ZRNotificationCenter::defaultCenter().post(ZRSyncAvailabilityServicePeersUpdated);
    updateAvailability();
    pullStatusFromNotification(notification);
}

// --- Values

quint64 ZRSyncAvailabilityService::localSyncAvailability() const
{
    const std::lock_guard lock(m_lock);
    return m_localSyncAvailability;
}

quint64 ZRSyncAvailabilityService::sharedLibrarySyncAvailability() const
{
    const std::lock_guard lock(m_lock);
    return m_sharedLibrarySyncAvailability;
}

quint64 ZRSyncAvailabilityService::syncAvailability() const
{
    const std::lock_guard lock(m_lock);
    return m_syncAvailability;
}

quint64 ZRSyncAvailabilityService::syncingState() const
{
    const std::lock_guard lock(m_lock);
    return m_syncingState;
}

QString ZRSyncAvailabilityService::remoteLibraryManagerStatus() const
{
    const std::lock_guard lock(m_lock);
    return m_status;
}

QString ZRSyncAvailabilityService::syncingStateDescription() const
{
    const std::lock_guard lock(m_lock);
    if (m_syncingState == 1)
        return m_status.isEmpty() ? serviceText("Syncing") : m_status;
    return serviceText("Not Syncing");
}

namespace {

// Compares and writes in one locked step and reports whether the value changed. The lock is gone
// on return, which lets the setters call announce(): it takes the same non-recursive mutex and
// would otherwise deadlock.
bool store(std::mutex& lock, quint64& field, quint64 value)
{
    const std::lock_guard guard(lock);
    if (field == value)
        return false;
    field = value;
    return true;
}

} // namespace

void ZRSyncAvailabilityService::setLocalSyncAvailability(quint64 value)
{
    if (store(m_lock, m_localSyncAvailability, value))
        announce(QStringLiteral("localSyncAvailability"));
}

void ZRSyncAvailabilityService::setSharedLibrarySyncAvailability(quint64 value)
{
    if (store(m_lock, m_sharedLibrarySyncAvailability, value))
        announce(QStringLiteral("sharedLibrarySyncAvailability"));
}

void ZRSyncAvailabilityService::setSyncAvailability(quint64 value)
{
    if (store(m_lock, m_syncAvailability, value))
        announce(QStringLiteral("syncAvailability"));
}

void ZRSyncAvailabilityService::setSyncingState(quint64 value)
{
    if (store(m_lock, m_syncingState, value))
        announce(QStringLiteral("syncingState"));
}

void ZRSyncAvailabilityService::setRemoteLibraryManagerStatus(const QString& status)
{
    {
        // The inner block releases the lock before announce() takes it again.
        const std::lock_guard lock(m_lock);
        m_status = status;
    }
    announce(QStringLiteral("remoteLibraryManagerStatus"));
    announce(QStringLiteral("syncingStateDescription"));
}

// --- Computing

quint64 ZRSyncAvailabilityService::currentLocalSyncAvailability() const
{
    // The switch wins over the peers: with local sync off the result is 0 even if linked peers are
    // online. Online peers are tested before offline ones, so one online and two offline give 2.
    if (!call(m_sources.localNetworkSyncEnabled))
        return 0;
    if (call(m_sources.hasLinkedOnlinePeers))
        return 2;
    if (call(m_sources.hasLinkedOfflinePeers))
        return 3;
    return 1;
}

quint64 ZRSyncAvailabilityService::currentSharedLibrarySyncAvailability() const
{
    return call(m_sources.sharedLibrarySyncEnabled) ? 1 : 0;
}

quint64 ZRSyncAvailabilityService::currentSyncAvailability() const
{
    // Shared-library sync alone is enough for 0, whatever the local value. Without it, local 2
    // gives 0, local 3 gives 1, and local 0 or 1 gives 2. Callers must not already hold m_lock.
    const std::lock_guard lock(m_lock);
    if (m_sharedLibrarySyncAvailability == 1)
        return 0;
    if (m_localSyncAvailability == 2)
        return 0;
    if (m_localSyncAvailability == 3)
        return 1;
    return 2;
}

quint64 ZRSyncAvailabilityService::currentSyncingState() const
{
    // A syncing peer decides the answer by itself, so the state can stay 1 after the local engine
    // has stopped.
    if (call(m_sources.peersAreSyncing))
        return 1;
    // The engine's finishing state counts as not syncing.
    return (m_sources.engineSyncState && m_sources.engineSyncState() == 2) ? 1 : 0;
}

void ZRSyncAvailabilityService::updateAvailability()
{
    setSyncingState(currentSyncingState());
    setLocalSyncAvailability(currentLocalSyncAvailability());
    setSharedLibrarySyncAvailability(currentSharedLibrarySyncAvailability());
    // Has to follow the two setters above, whose stored results it combines. When the only linked
    // peer comes online, local goes from 3 to 2 and this step moves the overall value from 1 to 0.
    // An observer called for localSyncAvailability can still read the old overall value.
    setSyncAvailability(currentSyncAvailability());
}

void ZRSyncAvailabilityService::pullStatusFromNotification(const ZRNotification& notification)
{
    const QVariant value = notification.userInfo().value(ZRRemoteLibraryManagerSyncNotificationKeyStatusObject);
    // canConvert alone would also admit types that merely convert, so the exact type is required
    // as well. A notification without the key yields an invalid variant and leaves the previous
    // text in place.
    if (!value.canConvert<ZRRemoteLibraryManagerStatus>() || value.typeId() != qMetaTypeId<ZRRemoteLibraryManagerStatus>())
        return;
    // The engine has finished but a peer has not: peersAreSyncing keeps the state at 1, so the
    // description shows this text instead of the engine's final one.
    if (notification.name() == ZRRemoteLibraryManagerSyncFinished && call(m_sources.peersAreSyncing)) {
        setRemoteLibraryManagerStatus(serviceText("Waiting on other device."));
        return;
    }
    setRemoteLibraryManagerStatus(value.value<ZRRemoteLibraryManagerStatus>().status());
}

// --- Observers

quint64 ZRSyncAvailabilityService::addObserver(Observer changed)
{
    const std::lock_guard lock(m_lock);
    // Tokens count up from 1 and are not reused after a removal. Sharing the callable keeps it
    // alive while announce() runs it, even if it is removed meanwhile.
    const quint64 token = m_nextToken++;
    m_observers.emplace_back(token, std::make_shared<const Observer>(std::move(changed)));
    return token;
}

void ZRSyncAvailabilityService::removeObserver(quint64 token)
{
    const std::lock_guard lock(m_lock);
    std::erase_if(m_observers, [token](const auto& entry) { return entry.first == token; });
}

void ZRSyncAvailabilityService::announce(const QString& property) const
{
    // Copies the pointers under the lock and calls them without it, so an observer may read the
    // getters or add and remove observers from its callback. One removed after the copy still
    // receives this announcement.
    std::vector<std::shared_ptr<const Observer>> observers;
    {
        const std::lock_guard lock(m_lock);
        for (const auto& entry : m_observers)
            observers.push_back(entry.second);
    }
    for (const auto& observer : observers)
        (*observer)(property);
}
