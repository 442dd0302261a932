/*
 * Builds the proxies that stand for collections and publications of the library or a device, and
 * keeps smart collection proxies filled as the library reloads them. A device tree is built top
 * down: each syncable collection becomes a root, then its publications and children are added
 * recursively. A smart proxy is marked updating, waits for its collection's reload announcement,
 * takes over the publications and stops observing. Its observer holds the proxy weakly, and a
 * static mutex lets one fill run at a time. Library proxies carry local identifiers, device
 * proxies remote ones.
 */
#include "ZRFoundation/import/device/ZRDeviceProxies.h"

#include "ZRFoundation/controllers/ZRManagedObjectsController.h"
#include "ZRFoundation/import/device/ZRDevice.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/object/ZRModelType.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "platform/core/ZRExceptions.h"
#include "platform/core/ZRLog.h"

#include <QCoreApplication>

#include <mutex>

namespace {

// A smart child added to a proxy tree loads its library collection: it is
// filled once the library has reloaded that collection, and asking the
// collection for its publications starts the reload.
const bool smartChildrenLoad = [] {
    // The constant exists so that this runs during static initialisation, which installs the
    // loader without anyone calling it.
    ZRCollectionProxy::setSmartChildLoader([](const std::shared_ptr<ZRCollectionProxy>& child) {
        const auto collection = std::dynamic_pointer_cast<ZRCollection>(
            ZRManagedObjectsController::objectWithUUID(child->localUID(), QStringLiteral("ZRCollectionsController")));
        if (!collection)
            return;
        // The observer must be in place before publications() is called, since that call starts
        // the reload and an announcement sent before then would be missed. The token is not kept,
        // as the observer removes itself once the proxy is filled.
        zr::proxies::fillProxyWhenCollectionReloads(child);
        static_cast<void>(collection->publications());
    });
    return true;
}();

} // namespace

namespace zr::proxies {

// Types 0 and 5 keep their numbers, while all others collapse into one. Type 7, for example,
// becomes 1005 and cannot be turned back.
qint32 collectionProxyTypeForCollectionType(qint64 collectionType)
{
    if (collectionType == 0)
        return ZRCollectionProxyTypeManual;
    if (collectionType == 5)
        return ZRCollectionProxyTypeSmart;
    return ZRCollectionProxyTypeOther;
}

qint64 collectionTypeFromCollectionProxyType(qint32 proxyType)
{
    // The value can be returned unchanged because manual and smart have the same numbers in both
    // enumerations. The type for other collections has no single counterpart, so it throws.
    if (proxyType == ZRCollectionProxyTypeManual || proxyType == ZRCollectionProxyTypeSmart)
        return proxyType;
    throw ZRInvalidArgumentException(QStringLiteral("Unexpected collection proxy type: %1").arg(proxyType));
}

std::shared_ptr<ZRCollectionProxy> proxyForCollection(const ZRCollection& collection)
{
    auto proxy = ZRCollectionProxy::create(collection.name());
    proxy->setLocalUID(collection.uuid());
    qint32 type = collectionProxyTypeForCollectionType(collection.type());
    // Only a smart collection is changed by the name; a manual one with the same name stays
    // manual. The comparison is exact, including case.
    if (type == ZRCollectionProxyTypeSmart && collection.name() == unfiledPublicationsName)
        type = ZRCollectionProxyTypeOther;
    proxy->setType(type);
    return proxy;
}

QList<std::shared_ptr<ZRCollectionProxy>> proxiesForCollections(const QList<std::shared_ptr<ZRCollection>>& collections)
{
    QList<std::shared_ptr<ZRCollectionProxy>> proxies;
    proxies.reserve(collections.size());
    // Each entry is dereferenced, so the list must hold no null pointers.
    for (const std::shared_ptr<ZRCollection>& collection : collections)
        proxies.append(proxyForCollection(*collection));
    return proxies;
}

std::shared_ptr<ZRPublicationProxy> proxyForPublication(const ZRPublication& publication)
{
    return ZRPublicationProxy::create(publication.author_year_string(), publication.uuid());
}

QList<std::shared_ptr<ZRPublicationProxy>> proxiesForPublications(const QList<std::shared_ptr<ZRPublication>>& publications)
{
    QList<std::shared_ptr<ZRPublicationProxy>> proxies;
    proxies.reserve(publications.size());
    for (const std::shared_ptr<ZRPublication>& publication : publications)
        proxies.append(proxyForPublication(*publication));
    return proxies;
}

std::shared_ptr<ZRCollectionProxy> proxyForiOSCollection(const ZRiOSRecord& collection)
{
    // No local identifier is set, so the proxy is known only by its remote one until something
    // else supplies it. Unlike in proxyForCollection, the name alone decides the type here.
    auto proxy = ZRCollectionProxy::create(collection.name());
    proxy->setRemoteUID(collection.uuid());
    proxy->setType(
        collection.name() == unfiledPublicationsName ? ZRCollectionProxyTypeOther : ZRCollectionProxyTypeManual);
    return proxy;
}

QString iconNameForCollectionProxy(const ZRCollectionProxy& proxy)
{
    // Checked before the type, so the whole library gets its own icon whatever type its proxy has.
    if (proxy.localUID() == wholeLibraryUID)
        return QStringLiteral("collection_library_small");
    switch (proxy.type()) {
    case ZRCollectionProxyTypeManual:
        return proxy.isPresentRemotely() ? QStringLiteral("collection_blue_remote") : QStringLiteral("collection_blue");
    case ZRCollectionProxyTypeSmart:
    case ZRCollectionProxyTypeOther:
        return proxy.isPresentRemotely() ? QStringLiteral("collection_smart_remote")
                                         : QStringLiteral("collection_smart");
    default:
        return {};
    }
}

QString nameStringForCollectionProxy(ZRCollectionProxy& proxy)
{
    // The count decides the wording: a proxy named "Physics" with 3 publications gives "Physics (3
    // publications)", and with none just "Physics".
    const qsizetype count = proxy.allPublications().size();
    if (proxy.localUID() == wholeLibraryUID) {
        return count > 0 ? QString(QCoreApplication::translate("ZRCollectionProxy", "Whole library (%ld publications on your Mac)"))
                               .replace(QLatin1String("%ld"), QString::number(count))
                         : QString(QCoreApplication::translate("ZRCollectionProxy", "Whole library"));
    }
    const QString name = proxy.name().isEmpty() ? QString(QCoreApplication::translate("ZRCollectionProxy", "Unknown")) : proxy.name();
    if (count <= 0)
        return name;
    // The placeholders %@ and %ld are not Qt's own, so they are replaced by hand. A translation
    // must keep both spelled exactly this way.
    return QString(QCoreApplication::translate("ZRCollectionProxy", "%@ (%ld publications)"))
        .replace(QLatin1String("%@"), name)
        .replace(QLatin1String("%ld"), QString::number(count));
}

bool fillProxyFromReloadedCollection(const std::shared_ptr<ZRCollectionProxy>& proxy, ZRCollection& collection)
{
    // Announcements may come on any thread; one fill at a time.
    static std::mutex fillLock;
    const std::lock_guard lock(fillLock);
    // The null test comes first because the last comparison dereferences the proxy. Announcements
    // arrive for every collection, so most calls with a foreign uuid end here, as do those for a
    // reload still in progress.
    if (!proxy || collection.processing() || collection.progress() > 0 || collection.uuid() != proxy->localUID())
        return false;
    // Clearing the flag here is what lets the observer see, after the fill, whether any other
    // collection of the tree is still updating.
    proxy->setIsUpdating(false);
    for (const std::shared_ptr<ZRPublicationProtocol>& member : collection.publications()) {
        if (const auto publication = std::dynamic_pointer_cast<ZRPublication>(member))
            proxy->addOrMergePublication(proxyForPublication(*publication));
    }
    // The parent's cached lists may have been made while this child was still empty, so they are
    // dropped after the publications are added, not before.
    if (const std::shared_ptr<ZRCollectionProxy> parent = proxy->parent())
        parent->clearCachedPublications();
    return true;
}

ZRNotificationCenter::Token fillProxyWhenCollectionReloads(const std::shared_ptr<ZRCollectionProxy>& proxy,
    const std::function<void(const std::shared_ptr<ZRCollectionProxyTree>&)>& finished)
{
    if (!proxy)
        return ZRNotificationCenter::Token::None;
    // Set before observing starts, so the tree counts this proxy as pending from the beginning.
    proxy->setIsUpdating(true);
    // The callback is created before addObserver answers the token, so it cannot capture the value
    // itself. It shares this cell instead, which is atomic because announcements may come on
    // another thread.
    auto token = std::make_shared<std::atomic<ZRNotificationCenter::Token>>(ZRNotificationCenter::Token::None);
    // A strong pointer in the callback would keep the proxy alive for as long as the observer is
    // registered.
    const std::weak_ptr<ZRCollectionProxy> weakProxy = proxy;
    *token = ZRNotificationCenter::defaultCenter().addObserver(proxy.get(),
        zr::notificationNameForModelType(ZRModelTypeCollection, QStringLiteral("reload")), {},
        [weakProxy, token, finished](const ZRNotification& notification) {
            const std::shared_ptr<ZRCollectionProxy> target = weakProxy.lock();
            const auto collection = std::dynamic_pointer_cast<ZRCollection>(zr::managedObject(notification));
            // Any announcement that did not fill the proxy leaves the observer in place to wait
            // for the next one.
            if (!target || !collection || !fillProxyFromReloadedCollection(target, *collection))
                return;
            ZRNotificationCenter::defaultCenter().removeObserver(token->load());
            const std::shared_ptr<ZRCollectionProxyTree> tree = target->tree();
            // With two smart collections waiting in one tree, the first to be filled finds the
            // other still updating and reports nothing; the second finds none left and passes on
            // the tree.
            if (finished && tree && tree->collectionsBeingUpdated().isEmpty())
                finished(tree);
        });
    return token->load();
}

std::shared_ptr<ZRCollectionProxyTree> syncableCollectionsTreeForDevice(ZRDevice& device)
{
    auto tree = ZRCollectionProxyTree::create();
    const std::shared_ptr<ZRiOSPersistentStoreCoordinator> coordinator = device.libraryStoreCoordinator();
    // Without a store the caller still gets a tree, an empty one, so it need not test for null.
    if (!coordinator)
        return tree;
    for (const std::shared_ptr<ZRiOSRecord>& collection : coordinator->syncableCollections()) {
        // The tree adds a copy, so the returned root must be used from here on: the recursion
        // needs a proxy that belongs to the tree.
        const std::shared_ptr<ZRCollectionProxy> root = tree->addCopyAsRootNode(proxyForiOSCollection(*collection));
        accumulateChildrenOfCollection(*collection, root, device);
    }
    const QHash<QString, QString> known = device.localSyncEventMap();
    // An unfiled publication whose uuid is not in the map gets an empty local identifier.
    for (const std::shared_ptr<ZRiOSRecord>& publication : coordinator->unfiledPublications())
        tree->addPublication(publication->title(), known.value(publication->uuid()), publication->uuid());
    return tree;
}

void accumulateChildrenOfCollection(
    const ZRiOSRecord& collection, const std::shared_ptr<ZRCollectionProxy>& proxy, ZRDevice& device)
{
    const std::shared_ptr<ZRiOSPersistentStoreCoordinator> coordinator = device.libraryStoreCoordinator();
    const std::shared_ptr<ZRCollectionProxyTree> tree = proxy ? proxy->tree() : nullptr;
    // Also ends the recursion when the proxy is null or belongs to no tree, which leaves out that
    // collection's whole subtree.
    if (!coordinator || !tree)
        return;
    for (const std::shared_ptr<ZRiOSRecord>& publication : coordinator->publicationsForCollection(collection)) {
        // The publication is added to the tree first, and the proxy the tree answers is then put
        // into the collection. The local identifier stays empty here, unlike for unfiled
        // publications.
        const std::shared_ptr<ZRPublicationProxy> member
            = tree->addPublication(publication->title(), QString(), publication->uuid());
        if (!member) {
            ZRLogInfo(QStringLiteral("WARNING! Could not create proxy for publication %1").arg(publication->uuid()));
            continue;
        }
        proxy->addOrMergePublication(member);
    }
    for (const std::shared_ptr<ZRiOSRecord>& child : coordinator->childrenForCollection(collection)) {
        // The recursion continues with the proxy that addChildCollection answers, not the one
        // passed in, as its tree is looked up on the next level.
        const std::shared_ptr<ZRCollectionProxy> added = proxy->addChildCollection(proxyForiOSCollection(*child));
        accumulateChildrenOfCollection(*child, added, device);
    }
}

} // namespace zr::proxies
