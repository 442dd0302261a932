/*
 * Keeps the stored shared collections in step with the subscriptions that an online client
 * answers. A refresh asks the client for the list, updateChildren then deletes, updates or adds
 * collections through the coordinator's controller, and their contents are fetched one by one. The
 * resulting list is cached in m_sharedCollections under m_childrenLock, where an unset optional
 * means that it has to be loaded again. The client is one process-wide pointer under its own lock.
 * Refresh callbacks hold the divider weakly, so an answer that comes after the divider is gone
 * changes nothing.
 */
#include "ZRFoundation/model/collections/ZRTomelyOnlineDivider.h"

#include "ZRFoundation/controllers/ZRManagedObjectsController.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "platform/core/ZRLog.h"
#include "platform/dispatch/ZRMainThread.h"

#include <QSet>

#include <atomic>

namespace {

std::mutex clientLock;
std::shared_ptr<ZRTomelyOnlineAPI> sharedClient;

const QString sharedIcon = QStringLiteral("L-Source-SharedCollection-N");

// The answer's records by public UUID; an error for an answer that cannot be
// trusted to say which collections are gone.
ZRError indexSubscriptions(const QVariantList& subscriptions, QHash<QString, QVariantMap>& index)
{
    // A list of exactly 10000 entries passes; 10001 are refused before the first one is read.
    if (subscriptions.size() > ZRTomelyOnlineDividerCollection::maximumSubscriptions)
        return ZRError(QStringLiteral("ZRTomelyOnlineDividerCollection"), 1, QStringLiteral("Too many subscriptions"));
    for (const QVariant& entry : subscriptions) {
        // An entry that is not a map becomes an empty map and so fails the identifier check below.
        const QVariantMap record = entry.toMap();
        const QString uuid = record.value(ZRTomelyOnlinePublicUUIDKey).toString();
        if (uuid.isEmpty())
            return ZRError(
                QStringLiteral("ZRTomelyOnlineDividerCollection"), 2, QStringLiteral("A subscription without identifier"));
        // When two records carry the same UUID the later one replaces the earlier, so a repeated
        // subscription is not added twice.
        index.insert(uuid, record);
    }
    // A default error tests as false and means success. After a real error the index may be partly
    // filled and must not be used.
    return {};
}

QString publicUUIDOf(const ZRCollection& collection)
{
    // Empty when the property is missing. The index holds no empty key, so updateChildren deletes
    // a shared collection without a UUID.
    return collection.extensiblePropertyForKey(ZRTomelyOnlinePublicUUIDKey).toString();
}

} // namespace

void ZRTomelyOnlineAPI::addPublicationToCollection(
    const std::shared_ptr<ZRPublication>&, const std::shared_ptr<ZRCollection>&, const ErrorCallback& callback)
{
    if (callback)
        callback(ZRError(QStringLiteral("ZRTomelyOnlineAPI"), 401, QStringLiteral("You are not signed in.")));
}

std::shared_ptr<ZRTomelyOnlineAPI> ZRTomelyOnlineAPI::sharedInstance()
{
    std::lock_guard lock(clientLock);
    // The caller gets its own reference, which keeps the client alive even if another one is
    // installed meanwhile.
    return sharedClient;
}

void ZRTomelyOnlineAPI::setSharedInstance(const std::shared_ptr<ZRTomelyOnlineAPI>& client)
{
    std::lock_guard lock(clientLock);
    sharedClient = client;
}

std::shared_ptr<ZRTomelyOnlineDividerCollection> ZRTomelyOnlineDividerCollection::newDividerCollection(
    const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator)
{
    if (!ZRTomelyOnlineAPI::sharedInstance())
        return nullptr;
    auto divider = make<ZRTomelyOnlineDividerCollection>(coordinator);
    // Has to follow make: refresh uses weak_from_this, which is empty until a shared_ptr owns the
    // object. The weak pointer keeps a pending answer from prolonging the divider's life.
    divider->refreshEverythingWithCallback(
        [weak = std::weak_ptr<ZRTomelyOnlineDividerCollection>(divider)](const ZRError& error, const auto&) {
            if (error) {
                ZRLogInfo(QStringLiteral("Error refreshing Tomely Online objects on startup, %1").arg(error.localizedDescription()));
                return;
            }
            zr::performOnMainThread([weak] {
                if (const auto self = weak.lock())
                    self->setNeedsReload();
            });
        });
    return divider;
}

std::shared_ptr<ZRSharedCollectionsSource> ZRTomelyOnlineDividerCollection::source() const
{
    const auto coordinator = persistentLibraryStoreCoordinator();
    return coordinator ? std::dynamic_pointer_cast<ZRSharedCollectionsSource>(
                             coordinator->controllerOfClass(QStringLiteral("ZRCollectionsController")))
                       : nullptr;
}

QList<std::shared_ptr<ZRCollection>> ZRTomelyOnlineDividerCollection::unsafeChildren()
{
    // Held during the load, so two threads cannot both fill the cache. The mutex is not recursive:
    // the controller must not call back into a method here that takes it. An empty list counts as
    // loaded and is not asked for again.
    std::lock_guard lock(m_childrenLock);
    if (!m_sharedCollections) {
        const auto controller = source();
        m_sharedCollections = controller ? controller->collectionsOfType(ZRCollectionTypeTomelyOnlineShared)
                                         : QList<std::shared_ptr<ZRCollection>>();
    }
    return *m_sharedCollections;
}

QList<std::shared_ptr<ZRCollection>> ZRTomelyOnlineDividerCollection::cachedChildrenCopy()
{
    std::lock_guard lock(m_childrenLock);
    // Never asks the controller, unlike unsafeChildren; an unset cache gives an empty list.
    return m_sharedCollections.value_or(QList<std::shared_ptr<ZRCollection>>());
}

QList<std::shared_ptr<ZRCollection>> ZRTomelyOnlineDividerCollection::children()
{
    const auto client = ZRTomelyOnlineAPI::sharedInstance();
    const bool signedIn = client && client->loggedIn();
    // Signed in with at least one shared collection returns those. Signed in with none falls
    // through to the profile entry, just as signed out does.
    if (signedIn) {
        const auto shared = unsafeChildren();
        if (!shared.isEmpty())
            return shared;
    } else {
        std::lock_guard lock(m_childrenLock);
        // Makes the first call after signing in load the list afresh.
        m_sharedCollections.reset();
    }
    const auto controller = source();
    const auto profile = controller ? controller->tomelyOnlineProfileCollection() : nullptr;
    return profile ? QList<std::shared_ptr<ZRCollection>>{profile} : QList<std::shared_ptr<ZRCollection>>();
}

void ZRTomelyOnlineDividerCollection::refreshEverythingWithCallback(const ChildrenCallback& callback)
{
    refresh(true, callback);
}

void ZRTomelyOnlineDividerCollection::backgroundRefreshWithCallback(const ChildrenCallback& callback)
{
    refresh(false, callback);
}

void ZRTomelyOnlineDividerCollection::refresh(bool refreshAll, const ChildrenCallback& callback)
{
    const auto client = ZRTomelyOnlineAPI::sharedInstance();
    if (!client)
        return;
    client->subscriptionsWithCallback([weak = weak_from_this(), refreshAll, callback](
                                          const ZRError& error, const std::optional<QVariantList>& subscriptions) {
        const auto self = std::static_pointer_cast<ZRTomelyOnlineDividerCollection>(weak.lock());
        if (!self)
            return;
        // A missing list becomes error 3 here. Passed on as an empty list, it would make
        // updateChildren delete every stored shared collection.
        if (error || !subscriptions) {
            callback(error ? error
                           : ZRError(QStringLiteral("ZRTomelyOnlineDividerCollection"), 3,
                               QStringLiteral("No subscriptions were answered")),
                {});
            return;
        }
        self->setNeedsReload();
        self->updateChildren(*subscriptions, refreshAll, callback);
    });
}

void ZRTomelyOnlineDividerCollection::updateChildren(
    const QVariantList& subscriptions, bool refreshAll, const ChildrenCallback& callback)
{
    QHash<QString, QVariantMap> index;
    const auto controller = source();
    // Both failures return before a stored collection has been touched.
    if (const ZRError error = indexSubscriptions(subscriptions, index); error || !controller) {
        callback(error ? error
                       : ZRError(QStringLiteral("ZRTomelyOnlineDividerCollection"), 4,
                           QStringLiteral("No controller of collections")),
            {});
        return;
    }
    // Asked for again, so it can be null by now; the collections are then still updated, but not
    // observed.
    const auto client = ZRTomelyOnlineAPI::sharedInstance();
    QSet<QString> seen;
    // With A and B stored and B and C answered, A is deleted, B is updated and noted in seen, and
    // C is left for the loop over the index. The list was returned by value, so a deletion does
    // not disturb the iteration.
    for (const std::shared_ptr<ZRCollection>& collection : controller->collectionsOfType(ZRCollectionTypeTomelyOnlineShared)) {
        const QString uuid = publicUUIDOf(*collection);
        const auto found = index.constFind(uuid);
        if (found == index.constEnd()) {
            controller->deleteCollection(collection);
            continue;
        }
        seen.insert(uuid);
        collection->setName(found->value(QStringLiteral("name")).toString());
        collection->setIcon_name(sharedIcon);
        collection->setEditable(true);
        if (client)
            client->addObservedCollection(collection);
        collection->setNeedsReload();
        zr::postNotificationForUpdatingManagedObject(ZRNotificationCenter::defaultCenter(), collection);
    }

    // One count for this call, one for each refresh; the last to end calls back.
    struct Pending {
        std::atomic<int> count{1};
    };
    const auto pending = std::make_shared<Pending>();
    const auto end = [pending, callback, weak = weak_from_this()] {
        // fetch_sub returns the value before the subtraction, so 1 marks the last call. With two
        // refreshes still running at the end, the count is 3 and the three calls see 3, 2 and 1.
        // The initial 1 stops a refresh that ends at once from calling back while others are still
        // to be started.
        if (pending->count.fetch_sub(1) != 1)
            return;
        const auto self = std::static_pointer_cast<ZRTomelyOnlineDividerCollection>(weak.lock());
        callback({}, self ? self->cachedChildrenCopy() : QList<std::shared_ptr<ZRCollection>>());
    };
    const auto startRefresh = [&](const std::shared_ptr<ZRCollection>& collection) {
        pending->count.fetch_add(1);
        // The count is raised before the refresh starts, and end is copied because it may run
        // after this method has returned.
        controller->refreshOnlineCollection(collection, [collection, end](const ZRError& error) {
            if (!error)
                collection->setNeedsReload();
            // Counts down after a failure too, or the final callback would never come.
            end();
        });
    };
    for (auto it = index.constBegin(); it != index.constEnd(); ++it) {
        if (seen.contains(it.key()))
            continue;
        const auto added = addCollectionWithUUID(it.key(), it->value(QStringLiteral("name")).toString());
        if (!added)
            continue;
        added->setIcon_name(sharedIcon);
        added->setEditable(true);
        startRefresh(added);
    }
    // Read again after the deletions and additions. Each addition has reset the cache, so it is
    // filled here, before end() can hand out a copy of it.
    const auto stored = controller->collectionsOfType(ZRCollectionTypeTomelyOnlineShared);
    {
        std::lock_guard lock(m_childrenLock);
        m_sharedCollections = stored;
    }
    if (refreshAll) {
        for (const std::shared_ptr<ZRCollection>& collection : stored) {
            // The new collections are not in seen; their refresh was started above and must not
            // run twice.
            if (seen.contains(publicUUIDOf(*collection)))
                startRefresh(collection);
        }
    }
    // Gives back this call's own count; with nothing to refresh, the callback runs right here.
    end();
    setNeedsReload();
}

std::shared_ptr<ZRCollection> ZRTomelyOnlineDividerCollection::addCollectionWithUUID(
    const QString& publicUUID, const QString& name)
{
    const auto controller = source();
    const auto collection = controller ? controller->newCollectionOfType(ZRCollectionTypeTomelyOnlineShared, false)
                                       : nullptr;
    if (!collection)
        return nullptr;
    // Must be set before save(): a collection stored without its UUID would match no subscription
    // and be deleted by the next synchronisation.
    collection->setExtensiblePropertyValue(publicUUID, ZRTomelyOnlinePublicUUIDKey);
    collection->setName(name);
    collection->setEditable(true);
    collection->setIcon_name(QStringLiteral("L-Source-ManualCollection-N"));
    collection->setDirty(true);
    collection->save();
    if (const auto client = ZRTomelyOnlineAPI::sharedInstance())
        client->addObservedCollection(collection);
    {
        std::lock_guard lock(m_childrenLock);
        m_sharedCollections.reset();
    }
    setNeedsReload();
    return collection;
}

void ZRTomelyOnlineDividerCollection::createCollectionWithCallback(
    const std::function<void(const ZRError&, std::shared_ptr<ZRCollection>)>& callback)
{
    const auto client = ZRTomelyOnlineAPI::sharedInstance();
    if (!client)
        return;
    client->createCollectionWithName(QStringLiteral("New Collection"),
        [weak = weak_from_this(), callback](const ZRError& error, const std::optional<QVariantMap>& record) {
            const auto self = std::static_pointer_cast<ZRTomelyOnlineDividerCollection>(weak.lock());
            const QString uuid = record ? record->value(ZRTomelyOnlinePublicUUIDKey).toString() : QString();
            // Without a record, a UUID or the divider, nothing is stored and the error is passed
            // on as it came. The callback has to check the pointer as well.
            if (!self || uuid.isEmpty()) {
                callback(error, nullptr);
                return;
            }
            // Uses the name in the service's record, not the one asked for. The collection is null
            // if the controller gave none.
            callback(error, self->addCollectionWithUUID(uuid, record->value(QStringLiteral("name")).toString()));
        });
}
