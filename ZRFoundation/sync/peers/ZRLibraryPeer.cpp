/*
 * Keeps the state of one sync partner behind a single mutex, drives its pairing state machine, and
 * converts it to and from archives and historical records. Setters compare and store under the
 * lock; link and sync state changes are then announced through the notification centre once the
 * lock is released. Pairing runs from link() or receivedLinkingRequest() into the linking state,
 * and leaves it through an approval, denial, failure, dismissal or unlink(). The controller is
 * built lazily through the keeper and cached until an address, host or state change drops it. The
 * mutex is not recursive, so code holding it must read the fields directly and call no accessor of
 * the same peer.
 */
#include "ZRFoundation/sync/peers/ZRLibraryPeer.h"

#include "ZRFoundation/sync/peers/ZRPeerPermissionsManager.h"
#include "ZRFoundation/sync/transports/ZRFileAccessController.h"
#include "platform/core/ZRLog.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "platform/dispatch/ZRDispatchQueue.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/notifications/ZRObjectReference.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QRandomGenerator>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace {

// Looks the text up under the "ZRLibraryPeer" context. QCoreApplication::translate gives the key
// itself back when no translation is installed, so the keys must stay readable English.
QString peerText(const char* key)
{
    return QCoreApplication::translate("ZRLibraryPeer", key);
}

QString statusTextOfSyncState(unsigned state)
{
    switch (state) {
    case ZRLibraryPeerSyncStateIdle: return peerText("Connected");
    case ZRLibraryPeerSyncStateSyncingLocal: return peerText("Syncing local data");
    case ZRLibraryPeerSyncStateSyncingRemote: return peerText("Syncing remote data");
    case ZRLibraryPeerSyncStateServingPull: return peerText("Syncing with remote library");
    case ZRLibraryPeerSyncStateFinalizing: return peerText("Combining and finalizing data");
    // Values without a case, such as 1 and 3, give a null string, so a caller sees an empty status
    // and not an error.
    default: return {};
    }
}

} // namespace

// --- ZRLibraryPeerProtocol

bool ZRLibraryPeerProtocol::isEqualToPeer(const ZRLibraryPeerProtocol& other) const
{
    // Stricter than operator==, which compares identifiers alone: a renamed computer is still the
    // same peer there, but not equal here. Each getter of a live peer locks separately, so the two
    // peers' locks are not held together.
    return identifier() == other.identifier() && host() == other.host() && type() == other.type()
        && name() == other.name();
}

QDateTime ZRLibraryPeerProtocol::lastSyncDate() const
{
    // The key depends on the identifier alone, so a live peer and a historical record with the
    // same identifier read the same date.
    return ZRUserDefaults::standardUserDefaults()->dateForKey(
        ZRFileAccessController::lastSyncDateKeyForIdentifier(identifier()));
}

// --- Creation

std::shared_ptr<ZRLibraryPeer> ZRLibraryPeer::create(const QString& name, const QString& host, const QString& domain,
    const QString& type, const QString& identifier, qint64 port, const QVariantList& addresses, unsigned linkState,
    std::weak_ptr<ZRLibraryPeerKeeper> keeper)
{
    // The constructor is private, so std::make_shared cannot reach it. Creation through a
    // shared_ptr also matters later: shared_from_this() throws std::bad_weak_ptr for an object
    // that no shared_ptr owns. The fields are filled without the lock because no other thread can
    // know the new peer yet.
    std::shared_ptr<ZRLibraryPeer> peer(new ZRLibraryPeer);
    peer->m_name = name;
    peer->m_host = host;
    peer->m_domain = domain;
    peer->m_type = type;
    peer->m_identifier = identifier;
    peer->m_port = port;
    peer->m_linkState = linkState;
    peer->m_keeper = std::move(keeper);
    for (const QVariant& address : addresses) {
        // Texts are taken as they are, while byte arrays are parsed as socket addresses. An entry
        // of another type is skipped without an error, so the result may hold fewer addresses than
        // were passed.
        if (address.typeId() == QMetaType::QString) {
            peer->m_addresses.append(address.toString());
        } else if (address.typeId() == QMetaType::QByteArray) {
            const QString text = stringFromAddressData(address.toByteArray());
            if (!text.isEmpty())
                peer->m_addresses.append(text);
        }
    }
    return peer;
}

std::shared_ptr<ZRLibraryPeer> ZRLibraryPeer::createFromHistorical(
    const ZRHistoricalLibraryPeer& peer, std::weak_ptr<ZRLibraryPeerKeeper> keeper)
{
    // Starting in the linked-offline state means peerController() answers null until
    // setLinkState() moves the peer to another state.
    return create(peer.name(), peer.host(), QString(), peer.type(), peer.identifier(), 1, {},
        ZRLibraryPeerLinkStateLinkedOffline, std::move(keeper));
}

std::shared_ptr<ZRLibraryPeer> ZRLibraryPeer::fromArchive(const QVariantMap& archive)
{
    const auto text = [&](const char* key) { return archive.value(QLatin1String(key)).toString(); };
    // Missing keys fall back to the QVariant defaults: empty texts, port 0, no addresses and link
    // state 0, which is unlinked. The addresses were archived as a string list; toList() turns
    // them into string variants, which create() takes through its text branch.
    return create(text("name"), text("host"), text("domain"), text("type"), text("identifier"),
        archive.value(QStringLiteral("port")).toLongLong(), archive.value(QStringLiteral("addresses")).toList(),
        archive.value(QStringLiteral("linkstate")).toUInt(), {});
}

ZRLibraryPeer::~ZRLibraryPeer() = default;

// --- Class operations

QString ZRLibraryPeer::stringFromAddressData(const QByteArray& data)
{
    // The family is read as the system's own field, wherever the layout puts
    // it; lengths are checked before any address byte is read.
    if (data.size() < qsizetype(sizeof(sa_family_t)))
        return {};
    sockaddr_storage storage{};
    // Copying into a zeroed sockaddr_storage gives the casts below correct alignment, which the
    // bytes of a QByteArray do not promise. Input longer than the storage is cut, and shorter
    // input leaves zeros behind it. The size tests below use the original length, so a truncated
    // address is rejected and not read as zeros.
    std::memcpy(&storage, data.constData(), std::min<std::size_t>(std::size_t(data.size()), sizeof(storage)));
    char text[INET6_ADDRSTRLEN] = {};
    if (storage.ss_family == AF_INET && data.size() >= qsizetype(sizeof(sockaddr_in))) {
        const auto* address = reinterpret_cast<const sockaddr_in*>(&storage);
        if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof(text)))
            return QString::fromLatin1(text);
    } else if (storage.ss_family == AF_INET6 && data.size() >= qsizetype(sizeof(sockaddr_in6))) {
        const auto* address = reinterpret_cast<const sockaddr_in6*>(&storage);
        if (!inet_ntop(AF_INET6, &address->sin6_addr, text, sizeof(text)))
            return {};
        QString written = QString::fromLatin1(text);
        // A link-local address reaches nothing without its interface.
        if (IN6_IS_ADDR_LINKLOCAL(&address->sin6_addr) && address->sin6_scope_id != 0) {
            // The interface name is preferred, with the numeric index as the fallback: scope 4
            // gives "fe80::1c2%en0" if the system calls interface 4 en0, and "fe80::1c2%4" if the
            // lookup fails.
            char name[IF_NAMESIZE] = {};
            written += QLatin1Char('%')
                + (if_indextoname(address->sin6_scope_id, name) ? QString::fromLatin1(name)
                                                                : QString::number(address->sin6_scope_id));
        }
        return written;
    }
    return {};
}

QStringList ZRLibraryPeer::localPeerIPAddresses()
{
    QStringList addresses;
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (address.protocol() != QAbstractSocket::IPv4Protocol && address.protocol() != QAbstractSocket::IPv6Protocol)
            continue;
        QHostAddress bare = address;
        // Without its scope, "fe80::1%lo0" becomes "fe80::1" and matches the exclusion below. It
        // also makes the same link-local address on two interfaces one text, which the contains()
        // test then keeps only once.
        bare.setScopeId(QString());
        const QString text = bare.toString();
        if (text == QLatin1String("127.0.0.1") || text == QLatin1String("::1") || text == QLatin1String("fe80::1"))
            continue;
        if (!addresses.contains(text))
            addresses.append(text);
    }
    std::sort(addresses.begin(), addresses.end(), [](const QString& left, const QString& right) {
        return left.size() != right.size() ? left.size() < right.size() : left < right;
    });
    return addresses;
}

QString ZRLibraryPeer::userName(const QString& type, const QString& identifier)
{
    return type + QStringLiteral("___") + identifier;
}

// --- Fields

QString ZRLibraryPeer::name() const
{
    // The return value is copied before the guard is destroyed, so the caller gets its own QString
    // and holds no reference into the locked fields. The other getters rely on the same order.
    const std::lock_guard lock(m_lock);
    return m_name;
}

void ZRLibraryPeer::setName(const QString& name)
{
    const std::lock_guard lock(m_lock);
    m_name = name;
}

QString ZRLibraryPeer::host() const
{
    const std::lock_guard lock(m_lock);
    return m_host;
}

void ZRLibraryPeer::setHost(const QString& host)
{
    // Declared before the guard on purpose: locals are destroyed in reverse order, so the mutex is
    // released first and the old controller goes after it. Swapping the two lines could run a
    // controller's destructor under the lock, and it would deadlock if it called back into this
    // peer. The setters below use the same order.
    std::shared_ptr<ZRLibraryPeerController> dropped;
    const std::lock_guard lock(m_lock);
    if (m_host == host)
        return;
    m_host = host;
    // A Bonjour peer is reached by its host name.
    if (m_discoveredByBonjour)
        dropped = std::exchange(m_controller, nullptr);
}

QString ZRLibraryPeer::domain() const
{
    const std::lock_guard lock(m_lock);
    return m_domain;
}

void ZRLibraryPeer::setDomain(const QString& domain)
{
    const std::lock_guard lock(m_lock);
    m_domain = domain;
}

QString ZRLibraryPeer::type() const
{
    const std::lock_guard lock(m_lock);
    return m_type;
}

QString ZRLibraryPeer::identifier() const
{
    const std::lock_guard lock(m_lock);
    return m_identifier;
}

void ZRLibraryPeer::setIdentifier(const QString& identifier)
{
    const std::lock_guard lock(m_lock);
    m_identifier = identifier;
}

qint64 ZRLibraryPeer::port() const
{
    const std::lock_guard lock(m_lock);
    return m_port;
}

void ZRLibraryPeer::setPort(qint64 port)
{
    const std::lock_guard lock(m_lock);
    m_port = port;
}

QStringList ZRLibraryPeer::addresses() const
{
    const std::lock_guard lock(m_lock);
    return m_addresses;
}

void ZRLibraryPeer::setAddresses(const QStringList& addresses)
{
    const std::lock_guard lock(m_lock);
    m_addresses = addresses;
}

QString ZRLibraryPeer::address() const
{
    const std::lock_guard lock(m_lock);
    return m_address;
}

void ZRLibraryPeer::setAddress(const QString& address)
{
    std::shared_ptr<ZRLibraryPeerController> dropped;
    const std::lock_guard lock(m_lock);
    if (m_address == address)
        return;
    // The counterpart of setHost(): the Bonjour flag decides which of the two values the
    // controller depends on, so a change to the other one leaves the cached controller in place.
    m_address = address;
    // A peer known from its advertisement is reached at that address.
    if (!m_discoveredByBonjour)
        dropped = std::exchange(m_controller, nullptr);
}

bool ZRLibraryPeer::discoveredByBonjour() const
{
    const std::lock_guard lock(m_lock);
    return m_discoveredByBonjour;
}

void ZRLibraryPeer::setDiscoveredByBonjour(bool discovered)
{
    std::shared_ptr<ZRLibraryPeerController> dropped;
    const std::lock_guard lock(m_lock);
    if (m_discoveredByBonjour == discovered)
        return;
    m_discoveredByBonjour = discovered;
    // The flag switches the peer between being reached by host name and by advertised address.
    // With no advertised address stored, the cached controller is kept.
    if (!m_address.isEmpty())
        dropped = std::exchange(m_controller, nullptr);
}

QString ZRLibraryPeer::sessionIdentifier() const
{
    const std::lock_guard lock(m_lock);
    return m_sessionIdentifier;
}

void ZRLibraryPeer::setSessionIdentifier(const QString& identifier)
{
    const std::lock_guard lock(m_lock);
    m_sessionIdentifier = identifier;
}

ZRError ZRLibraryPeer::syncError() const
{
    const std::lock_guard lock(m_lock);
    return m_syncError;
}

void ZRLibraryPeer::setSyncError(const ZRError& error)
{
    const std::lock_guard lock(m_lock);
    m_syncError = error;
}

std::weak_ptr<ZRLibraryPeerKeeper> ZRLibraryPeer::keeper() const
{
    const std::lock_guard lock(m_lock);
    return m_keeper;
}

void ZRLibraryPeer::setKeeper(std::weak_ptr<ZRLibraryPeerKeeper> keeper)
{
    const std::lock_guard lock(m_lock);
    m_keeper = std::move(keeper);
}

unsigned ZRLibraryPeer::peerLinkState() const
{
    const std::lock_guard lock(m_lock);
    return m_linkState;
}

void ZRLibraryPeer::setLinkState(int state)
{
    std::shared_ptr<ZRLibraryPeerController> dropped;
    {
        const std::lock_guard lock(m_lock);
        // Setting the current state again does nothing at all: the sync error stays and no
        // notification goes out. Callers below rely on this when they set unlinked twice in a row.
        if (m_linkState == unsigned(state))
            return;
        m_linkState = unsigned(state);
        m_syncError = ZRError();
        // An offline peer has no controller.
        if (m_linkState == ZRLibraryPeerLinkStateLinkedOffline)
            dropped = std::exchange(m_controller, nullptr);
    }
    // Posted after the inner block has released the lock, because an observer that reads the peer
    // on this thread would otherwise block on the mutex forever.
    postFromThis(ZRLibraryPeerLinkStateUpdated);
}

int ZRLibraryPeer::syncState() const
{
    const std::lock_guard lock(m_lock);
    return int(m_syncState);
}

void ZRLibraryPeer::setSyncState(int state)
{
    {
        const std::lock_guard lock(m_lock);
        if (m_syncState == unsigned(state))
            return;
        m_syncState = unsigned(state);
        // Only the states that start a sync clear the error. Going back to idle keeps it, so after
        // a failed sync localizedStatus() still shows the failure; the next change to 2 or 5
        // removes it.
        if (m_syncState == ZRLibraryPeerSyncStateSyncingLocal || m_syncState == ZRLibraryPeerSyncStateServingPull)
            m_syncError = ZRError();
    }
    postFromThis(ZRLibraryPeerSyncStateUpdated);
}

// --- Derived

QString ZRLibraryPeer::userName() const
{
    const std::lock_guard lock(m_lock);
    // Calls the static overload with the raw fields. Going through type() and identifier() here
    // would lock the mutex a second time on the same thread.
    return userName(m_type, m_identifier);
}

bool ZRLibraryPeer::isOnline() const
{
    return peerLinkState() != ZRLibraryPeerLinkStateLinkedOffline;
}

bool ZRLibraryPeer::isOwnLibrary() const
{
    const auto keeper = this->keeper().lock();
    if (!keeper)
        return false;
    // Both values must match: the identifier names the library and the session identifier the
    // running file server. Without a keeper there is nothing to compare with, so the answer is
    // false.
    return sessionIdentifier() == keeper->fileServerSessionID() && identifier() == keeper->fileServerID();
}

bool ZRLibraryPeer::isLocalHost() const
{
    // The interfaces are listed anew on each call, so the answer follows network changes. One
    // shared address is enough, and a peer without addresses is never local.
    const QStringList own = localPeerIPAddresses();
    const QStringList mine = addresses();
    return std::any_of(mine.cbegin(), mine.cend(), [&](const QString& address) { return own.contains(address); });
}

QString ZRLibraryPeer::localizedStatus() const
{
    const std::lock_guard lock(m_lock);
    // A stored error takes precedence over the sync state, even while the state is something other
    // than idle.
    if (m_syncError)
        return m_syncError.localizedDescription();
    return statusTextOfSyncState(m_syncState);
}

QVariantMap ZRLibraryPeer::dictionary() const
{
    const std::lock_guard lock(m_lock);
    // Carries the session identifier but not the link state, since pairing is this computer's own
    // view. archive() does the reverse: it keeps the link state and leaves the session out.
    // updateMutableProperties() reads these same keys, so a renamed key must change there too.
    return {{QStringLiteral("name"), m_name}, {QStringLiteral("host"), m_host}, {QStringLiteral("domain"), m_domain},
        {QStringLiteral("type"), m_type}, {QStringLiteral("identifier"), m_identifier},
        {QStringLiteral("sessionIdentifier"), m_sessionIdentifier}, {QStringLiteral("port"), m_port},
        {QStringLiteral("addresses"), m_addresses}};
}

QString ZRLibraryPeer::description() const
{
    const std::lock_guard lock(m_lock);
    // The addresses are substituted last because an IPv6 text may contain "%", which a later arg()
    // call could take for a place marker.
    return QStringLiteral("[ZRLibraryPeer host:%1 domain:%2 type:%3 identifier:%4 port:%5 addresses:(%6)]")
        .arg(m_host, m_domain, m_type, m_identifier)
        .arg(m_port)
        .arg(m_addresses.join(QStringLiteral(", ")));
}

QVariantMap ZRLibraryPeer::archive() const
{
    const std::lock_guard lock(m_lock);
    return {{QStringLiteral("name"), m_name}, {QStringLiteral("host"), m_host}, {QStringLiteral("domain"), m_domain},
        {QStringLiteral("type"), m_type}, {QStringLiteral("identifier"), m_identifier}, {QStringLiteral("port"), m_port},
        {QStringLiteral("addresses"), m_addresses}, {QStringLiteral("linkstate"), m_linkState}};
}

std::shared_ptr<ZRLibraryPeer> ZRLibraryPeer::copy() const
{
    const std::lock_guard lock(m_lock);
    // Calling create() under the lock cannot deadlock, since it touches only the new peer's
    // fields. The addresses are already texts and pass through unchanged.
    return create(m_name, m_host, m_domain, m_type, m_identifier, m_port, QVariantList(m_addresses.cbegin(), m_addresses.cend()),
        m_linkState, m_keeper);
}

bool ZRLibraryPeer::updateMutableProperties(const ZRLibraryPeer& other)
{
    if (&other == this)
        return true;
    if (identifier() != other.identifier())
        return false;
    // The other peer is read completely before this one is written. Each call holds one peer's
    // lock at a time, so two threads updating two peers from each other cannot deadlock.
    const QVariantMap seen = other.dictionary();
    const bool otherFromBonjour = other.discoveredByBonjour();
    const QString otherAddress = other.address();
    setName(seen.value(QStringLiteral("name")).toString());
    setHost(seen.value(QStringLiteral("host")).toString());
    setDomain(seen.value(QStringLiteral("domain")).toString());
    setAddresses(seen.value(QStringLiteral("addresses")).toStringList());
    setPort(seen.value(QStringLiteral("port")).toLongLong());
    setSessionIdentifier(seen.value(QStringLiteral("sessionIdentifier")).toString());
    // Only a true flag and a non-empty address are taken over, so a view lacking them does not
    // erase what is known here. Link state, sync state, sync error and type stay as they are.
    if (otherFromBonjour)
        setDiscoveredByBonjour(true);
    if (!otherAddress.isEmpty())
        setAddress(otherAddress);
    return true;
}

// --- The controller

std::shared_ptr<ZRServedPeerController> ZRLibraryPeer::fileAccessController()
{
    return peerController();
}

std::shared_ptr<ZRLibraryPeerController> ZRLibraryPeer::peerController()
{
    std::shared_ptr<ZRLibraryPeerKeeper> keeper;
    {
        const std::lock_guard lock(m_lock);
        if (m_linkState == ZRLibraryPeerLinkStateLinkedOffline)
            return nullptr;
        if (m_controller)
            return m_controller;
        // Only the weak pointer is resolved under the lock. A keeper that is already gone leaves
        // the peer without a new controller, though a cached one is still returned above.
        keeper = m_keeper.lock();
    }
    if (!keeper)
        return nullptr;
    // Made outside the lock: the controller reads the peer's addressing.
    std::shared_ptr<ZRLibraryPeerController> made = keeper->makeFileAccessController(shared_from_this());
    if (!made)
        return nullptr;
    const std::lock_guard lock(m_lock);
    // The lock was released while the controller was being made, so both conditions are tested
    // again. If the peer went offline meanwhile, the new controller is discarded. If two threads
    // each made one, the first stored wins and both callers get that one; the loser's object is
    // destroyed after the guard, because it was declared earlier.
    if (m_linkState == ZRLibraryPeerLinkStateLinkedOffline)
        return nullptr;
    if (!m_controller)
        m_controller = std::move(made);
    return m_controller;
}

void ZRLibraryPeer::setFileAccessController(std::shared_ptr<ZRLibraryPeerController> controller)
{
    std::shared_ptr<ZRLibraryPeerController> dropped;
    const std::lock_guard lock(m_lock);
    // The exchange moves the previous controller into a local that outlives the guard, so it is
    // released outside the lock. Passing null simply drops it, and peerController() then makes a
    // new one on demand.
    dropped = std::exchange(m_controller, std::move(controller));
}

// --- Pairing

void ZRLibraryPeer::postFromThis(const QString& name)
{
    ZRNotificationCenter::defaultCenter().post(name, ZRObjectReference::variant(shared_from_this()));
}

ZRLibraryPeer::LinkingCompletion ZRLibraryPeer::takeLinkingCompletion()
{
    const std::lock_guard lock(m_lock);
    // Reading and clearing in one locked step is what keeps the completion from being called
    // twice: if a denial and a failed request arrive together on two threads, one gets the
    // function and the other gets null.
    return std::exchange(m_linkingCompletion, nullptr);
}

qint64 ZRLibraryPeer::link(LinkingCompletion completion)
{
    if (peerLinkState() != ZRLibraryPeerLinkStateUnlinked)
        return notFound;
    const std::shared_ptr<ZRLibraryPeerController> controller = peerController();
    if (!controller) {
        ZRLogError(QStringLiteral("File access controller not found when attempting to link with peer:%1").arg(description()));
        return notFound;
    }
    const std::shared_ptr<ZRLibraryPeerKeeper> keeper = this->keeper().lock();
    const std::shared_ptr<ZRLibraryPeer> local = keeper ? keeper->localPeer() : nullptr;
    if (!local) {
        if (completion)
            completion(false, ZRError(ZRLibraryPeerBrowserErrorDomain, 3001,
                                  peerText("Apparently attempting to link with a peer before our own Bonjour broadcast.")));
        return notFound;
    }
    // The state must be linking before anything is sent, because the approval, denial and failure
    // handlers reject an answer that finds the peer in another state.
    setLinkState(ZRLibraryPeerLinkStateLinking);
    // The remainder lies between 0 and 9999, so it cannot equal notFound. A drawn 20007 gives 7,
    // which is returned as the number 7 but sent as "0007"; whoever displays the returned value
    // has to pad it to four digits.
    const qint64 code = qint64(QRandomGenerator::system()->generate() % 10000U);
    {
        const std::lock_guard lock(m_lock);
        m_linkingCompletion = std::move(completion);
        m_pairingBeforeRequest = 0;
    }
    // The callbacks hold the peer weakly, so a pending request does not keep it alive; if the peer
    // is gone they do nothing. The controller is held strongly, so it survives until the second
    // request is sent even if the peer drops it in between.
    const std::weak_ptr<ZRLibraryPeer> weak = weak_from_this();
    controller->advertiseLocalPeer(local->dictionary(), [weak, controller, code](const QVariantMap&, const ZRError& error) {
        const std::shared_ptr<ZRLibraryPeer> self = weak.lock();
        if (!self)
            return;
        if (error) {
            if (const LinkingCompletion taken = self->takeLinkingCompletion())
                taken(false, error);
            self->setLinkState(ZRLibraryPeerLinkStateUnlinked);
            return;
        }
        ZRLogWarning(QStringLiteral("Attempting link with: %1").arg(self->description()));
        controller->sendSyncPermissionRequest(QString::asprintf("%04d", int(code)),
            [weak](bool accepted, const QVariantMap&, const ZRError& requestError) {
                const std::shared_ptr<ZRLibraryPeer> peer = weak.lock();
                // Acceptance only means the request got through, so the peer stays in the linking
                // state with its completion stored. The outcome arrives later through
                // linkingRequestApproved(), linkingRequestDenied() or linkingRequestFailed().
                if (!peer || accepted)
                    return;
                ZRLogError(QStringLiteral("Linking failed with peer: %1 %2")
                               .arg(peer->description(), requestError.debugDescription()));
                const LinkingCompletion taken = peer->takeLinkingCompletion();
                peer->setLinkState(ZRLibraryPeerLinkStateUnlinked);
                if (taken)
                    ZRDispatchQueue::main().async([taken, requestError] { taken(false, requestError); });
            });
    });
    return code;
}

bool ZRLibraryPeer::unlink()
{
    // The old state is remembered first, because setLinkState() overwrites it and the cache step
    // below depends on it: only a peer that was linked offline is taken out of the keeper's cache.
    const unsigned state = peerLinkState();
    if (state == ZRLibraryPeerLinkStateUnlinked)
        return false;
    setLinkState(ZRLibraryPeerLinkStateUnlinked);
    if (state == ZRLibraryPeerLinkStateLinkedOffline) {
        if (const auto keeper = this->keeper().lock())
            keeper->removePeerFromCache(shared_from_this());
    }
    removePermissionsAndHistoricalPeer();
    return true;
}

void ZRLibraryPeer::removePermissionsAndHistoricalPeer()
{
    // Accounts are stored under the "<type>___<identifier>" name, and the same name is removed
    // from both permission managers. No lock is held across the keeper calls, so they may read
    // this peer, as the historical record built here does through the getters.
    const QString user = userName();
    if (const auto keeper = this->keeper().lock()) {
        if (const auto remote = keeper->permissionsAtRemotePeers())
            remote->removeAccount(user);
        if (const auto here = keeper->permissionsOnThisMachine())
            here->removeAccount(user);
        keeper->removeHistoricalPeer(ZRHistoricalLibraryPeer(*this));
    }
    {
        const std::lock_guard lock(m_lock);
        m_pairingBeforeRequest = 0;
    }
    setLinkState(ZRLibraryPeerLinkStateUnlinked);
}

bool ZRLibraryPeer::receivedLinkingRequest()
{
    ZRLogWarning(QStringLiteral("Received linking request from %1").arg(description()));
    {
        const std::lock_guard lock(m_lock);
        // Anyone may ask: the pairing there is stays until the user approves
        // the new one.
        if (m_linkState == ZRLibraryPeerLinkStateLinked || m_linkState == ZRLibraryPeerLinkStateLinkedOffline)
            m_pairingBeforeRequest = m_linkState;
        else if (m_linkState != ZRLibraryPeerLinkStateLinking)
            m_pairingBeforeRequest = 0;
    }
    setLinkState(ZRLibraryPeerLinkStateLinking);
    return true;
}

bool ZRLibraryPeer::linkingRequestApproved()
{
    if (peerLinkState() != ZRLibraryPeerLinkStateLinking) {
        ZRLogError(QStringLiteral("Linking request approved passed to ZRLibraryPeer %1 which is not in a linking process")
                       .arg(description()));
        return false;
    }
    {
        const std::lock_guard lock(m_lock);
        // Approval replaces the earlier pairing, so the remembered state is cleared; otherwise a
        // later unfinished pairing could restore a state from before this one.
        m_pairingBeforeRequest = 0;
    }
    setLinkState(ZRLibraryPeerLinkStateLinked);
    if (const auto controller = peerController())
        controller->updateClientWithUsernameAndPasswordIfExists();
    if (const auto keeper = this->keeper().lock())
        keeper->persistLinkedPeerWithID(userName());
    postFromThis(ZRRemoteLibraryFileServerSyncRequestApproved);
    // There is a completion only if link() was called with one here. For a request that came from
    // the other computer this is null and nothing is queued.
    if (const LinkingCompletion taken = takeLinkingCompletion())
        ZRDispatchQueue::main().async([taken] { taken(true, ZRError()); });
    return true;
}

void ZRLibraryPeer::endUnfinishedPairing()
{
    unsigned before = 0;
    {
        const std::lock_guard lock(m_lock);
        // Taking the value and zeroing it in one step means a remembered pairing is restored once.
        // With 3 remembered the peer returns to linked and keeps its accounts; with 0 it becomes
        // unlinked and its accounts and historical record are removed.
        before = std::exchange(m_pairingBeforeRequest, 0);
    }
    if (before != 0) {
        setLinkState(int(before));
        return;
    }
    setLinkState(ZRLibraryPeerLinkStateUnlinked);
    removePermissionsAndHistoricalPeer();
}

bool ZRLibraryPeer::linkingRequestDenied()
{
    // A denial ends a pairing in progress; it never unpairs a paired peer.
    if (peerLinkState() != ZRLibraryPeerLinkStateLinking) {
        ZRLogError(QStringLiteral("Linking request denied passed to ZRLibraryPeer %1 which is not in a linking process")
                       .arg(description()));
        return false;
    }
    // The completion is taken before the state changes, since those changes notify observers. If
    // one of them starts a new link(), its fresh completion is not answered with this old result.
    const LinkingCompletion taken = takeLinkingCompletion();
    endUnfinishedPairing();
    postFromThis(ZRRemoteLibraryFileServerSyncRequestDenied);
    // A denial reports false with an empty error, whereas a failure passes its error on, so the
    // caller can tell a refusal from a fault. The call is queued on the main queue and so does not
    // run inside this method.
    if (taken)
        ZRDispatchQueue::main().async([taken] { taken(false, ZRError()); });
    return true;
}

bool ZRLibraryPeer::linkingRequestFailed(const ZRError& error)
{
    if (peerLinkState() != ZRLibraryPeerLinkStateLinking) {
        ZRLogError(QStringLiteral("Linking request failed passed to ZRLibraryPeer %1 which is not in a linking process")
                       .arg(description()));
        return false;
    }
    const LinkingCompletion taken = takeLinkingCompletion();
    endUnfinishedPairing();
    postFromThis(ZRRemoteLibraryFileServerSyncRequestFailed);
    if (taken)
        ZRDispatchQueue::main().async([taken, error] { taken(false, error); });
    return true;
}

void ZRLibraryPeer::linkingRequestDismissed()
{
    if (peerLinkState() != ZRLibraryPeerLinkStateLinking)
        return;
    unsigned before = 0;
    {
        const std::lock_guard lock(m_lock);
        before = std::exchange(m_pairingBeforeRequest, 0);
    }
    // Zero means both "no earlier pairing" and unlinked, so one call covers both cases: 3 returns
    // to linked, 0 goes to unlinked. Unlike a denial, this removes no accounts and no historical
    // record.
    setLinkState(int(before));
}

// --- ZRHistoricalLibraryPeer

ZRHistoricalLibraryPeer::ZRHistoricalLibraryPeer(QString name, QString host, QString type, QString identifier)
    : m_name(std::move(name))
    , m_host(std::move(host))
    , m_type(std::move(type))
    , m_identifier(std::move(identifier))
{
}

// Reads through the peer's locking getters, so it must not be built while that peer's lock is
// held.
ZRHistoricalLibraryPeer::ZRHistoricalLibraryPeer(const ZRLibraryPeer& peer)
    : ZRHistoricalLibraryPeer(peer.name(), peer.host(), peer.type(), peer.identifier())
{
}

QVariantMap ZRHistoricalLibraryPeer::archive() const
{
    // No link state is written, because createFromHistorical() always brings a remembered peer
    // back as linked offline.
    return {{QStringLiteral("name"), m_name}, {QStringLiteral("host"), m_host}, {QStringLiteral("type"), m_type},
        {QStringLiteral("identifier"), m_identifier}};
}

ZRHistoricalLibraryPeer ZRHistoricalLibraryPeer::fromArchive(const QVariantMap& archive)
{
    // A missing key gives an empty text and no failure; a caller that needs an identifier has to
    // test for it.
    return ZRHistoricalLibraryPeer(archive.value(QStringLiteral("name")).toString(),
        archive.value(QStringLiteral("host")).toString(), archive.value(QStringLiteral("type")).toString(),
        archive.value(QStringLiteral("identifier")).toString());
}

QString ZRHistoricalLibraryPeer::description() const
{
    return QStringLiteral("<ZRHistoricalLibraryPeer name:%1 host:%2 type:%3 identifier:%4>")
        .arg(m_name, m_host, m_type, m_identifier);
}
