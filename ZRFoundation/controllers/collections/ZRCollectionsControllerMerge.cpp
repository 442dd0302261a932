// Following a sync merge as the library store replays it: the tree caches and
// the membership caches are kept true to the merged rows.
#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"

#include "ZRFoundation/foundation/WeakObservers.h"
#include "ZRFoundation/foundation/ZRBundle.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/collections/ZRCollectionItem.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"

// Sets up two groups of observers. The begin and end hooks of a merge, which fill and drop the
// pre-merge snapshots, are added just for the default library coordinator or in a test container.
// The import, update and delete hooks are added for any coordinator, so they can run with no
// snapshot taken and must cope with its absence.
void ZRCollectionsController::registerForNotifications()
{
    ZRManagedObjectsController::registerForNotifications();
    ZRNotificationCenter& center = ZRNotificationCenter::defaultCenter();
    const auto self = std::static_pointer_cast<ZRCollectionsController>(sharedController());
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentStoreCoordinator();
    const std::shared_ptr<const ZRBundle> application = ZRBundle::appBundle();
    // The null test on the coordinator matters: a missing coordinator would otherwise compare
    // equal to a missing default one.
    if ((coordinator && coordinator == ZRLibraryStoreCoordinator::defaultCoordinator())
        || (application && application->isTestContainer())) {
        zr::addWeakObserver(center, self, ZRMergeChangeReplayStartedNotification, &ZRCollectionsController::didBeginMerge);
        zr::addWeakObserver(center, self, ZRMergeDoneNotification, &ZRCollectionsController::didEndMerge);
    }
    const auto observer = std::static_pointer_cast<ZRManagedObjectObserver>(self);
    zr::addObserver(center, observer, ZRModelTypeCollection, QStringLiteral("import"));
    zr::addObserver(center, observer, ZRModelTypePublication, QStringLiteral("delete_uuid"));
    zr::addObserver(center, observer, ZRModelTypeCollection, QStringLiteral("delete_uuid"));
    zr::addObserver(center, observer, ZRModelTypeCollection, QStringLiteral("update"));
}

void ZRCollectionsController::unregisterForNotifications()
{
    zr::removeWeakObserver(ZRNotificationCenter::defaultCenter(), this);
}

// Empty optional when no merge snapshot is held, which differs from a present but empty hash: that
// one means a merge is running and no cached collection had a parent. The caller gets a copy, so
// it can read on without the lock.
std::optional<QHash<QString, QString>> ZRCollectionsController::preMergeCollectionParentDictionary() const
{
    const std::lock_guard lock(m_mergeLock);
    return m_preMergeParents;
}

// Stays filled after the merge has ended, until the next didBeginMerge replaces it.
QHash<QString, std::shared_ptr<ZRCollectionItem>> ZRCollectionsController::preMergeCollectionItemByUUID() const
{
    const std::lock_guard lock(m_mergeLock);
    return m_preMergeItems;
}

// Both snapshots are built in locals and moved into place together under m_mergeLock, so a reader
// never meets a half-filled one. m_itemLock is released before m_mergeLock is taken; keeping the
// two apart rules out a lock-order deadlock here.
void ZRCollectionsController::didBeginMerge(const ZRNotification& notification)
{
    if (!shouldHandleNotification(notification))
        return;
    QHash<QString, QString> parents;
    for (const std::shared_ptr<ZRManagedObject>& object : cachedObjects()) {
        const auto collection = std::dynamic_pointer_cast<ZRCollection>(object);
        // A collection without a parent gets no entry. With A under B and C at the top, the hash
        // is {A: B}, and looking up C later gives an empty string, which
        // replayUpdateToCollectionParent reads as the collections divider.
        if (collection && !collection->parent().isEmpty())
            parents.insert(collection->uuid(), collection->parent());
    }
    QHash<QString, std::shared_ptr<ZRCollectionItem>> items;
    {
        const std::lock_guard itemLock(m_itemLock);
        // Keying by uuid means an item held in both caches is recorded once.
        for (const auto* cache : {&m_itemsByCollection, &m_itemsByPublication}) {
            for (const ItemSet& set : *cache) {
                for (const std::shared_ptr<ZRCollectionItem>& item : set.items)
                    items.insert(item->uuid(), item);
            }
        }
    }
    const std::lock_guard lock(m_mergeLock);
    m_preMergeParents = std::move(parents);
    m_preMergeItems = std::move(items);
}

void ZRCollectionsController::didEndMerge(const ZRNotification& notification)
{
    if (!shouldHandleNotification(notification))
        return;
    // The item snapshot stays: a late hook of this merge still finds its items.
    const std::lock_guard lock(m_mergeLock);
    // Reset rather than cleared, so that later parent updates see that no merge is running and
    // stop maintaining the hash.
    m_preMergeParents.reset();
}

void ZRCollectionsController::didUpdateManagedObject(const ZRNotification& notification)
{
    if (!shouldHandleNotification(notification) || zr::source(notification) != 1)
        return;
    if (!notification.userInfo().value(ZRTomelyPropertyKey).toStringList().contains(QStringLiteral("parent")))
        return;
    if (const auto collection = std::dynamic_pointer_cast<ZRCollection>(zr::managedObject(notification)))
        replayUpdateToCollectionParent(collection);
}

// Refreshes the caches of the moved collection and of the parent it left, then records the new
// parent. The record lets several moves in one merge chain correctly: for X going from A to B to
// C, the first replay refreshes A and stores B, and the second finds B as the former parent.
void ZRCollectionsController::replayUpdateToCollectionParent(const std::shared_ptr<ZRCollection>& collection)
{
    if (!collection)
        return;
    QString formerUUID;
    {
        const std::lock_guard lock(m_mergeLock);
        if (m_preMergeParents)
            formerUUID = m_preMergeParents->value(collection->uuid());
    }
    // An empty uuid covers three cases alike: no snapshot, no entry for this collection, or a
    // collection that was at the top.
    const std::shared_ptr<ZRCollection> former
        = formerUUID.isEmpty() ? collectionsDivider() : collectionWithUUID(formerUUID);
    collection->clearCaches();
    collection->updateParentCaches();
    if (former) {
        former->clearCaches();
        former->updateParentCaches();
    }
    clearRootCollectionsCache();
    // The lock was not held during the cache work, so the merge may have ended meanwhile and the
    // optional has to be tested again.
    const std::lock_guard lock(m_mergeLock);
    if (!m_preMergeParents)
        return;
    // Removing the entry keeps the rule of didBeginMerge that top collections are absent from the
    // hash.
    if (collection->parent().isEmpty())
        m_preMergeParents->remove(collection->uuid());
    else
        m_preMergeParents->insert(collection->uuid(), collection->parent());
}

void ZRCollectionsController::didImportManagedObject(const ZRNotification& notification)
{
    if (!shouldHandleNotification(notification))
        return;
    // The class objects are compared by identity below because the cast alone would also accept
    // subclasses of ZRCollection.
    const auto collection = std::dynamic_pointer_cast<ZRCollection>(zr::managedObject(notification));
    // Smart collections, saved searches and built-in ones are left alone.
    if (!collection || collection->temporary() || &collection->objectClass() != &ZRCollection::staticClass())
        return;
    addCollection(collection, collection->parentCollection());
}

// The notification carries a uuid instead of an object. The lookup ignores a uuid that names no
// collection known here.
void ZRCollectionsController::didDelete_UuidManagedObject(const ZRNotification& notification)
{
    if (!shouldHandleNotification(notification))
        return;
    const QString uuid = notification.object().toString();
    if (!uuid.isEmpty() && collectionWithUUID(uuid))
        deleteObjectWithUUID(uuid);
}

// The item is taken from the pre-merge snapshot, so its collection and publication can still be
// found from the uuid alone. A uuid outside the snapshot gets just the base class treatment.
void ZRCollectionsController::ensureMappingRecordUUIDNotCached(const QString& uuid)
{
    ZRManagedObjectsController::ensureMappingRecordUUIDNotCached(uuid);
    std::shared_ptr<ZRCollectionItem> item;
    {
        const std::lock_guard lock(m_mergeLock);
        item = m_preMergeItems.value(uuid);
    }
    if (!item)
        return;
    const std::shared_ptr<ZRCollection> collection = collectionWithUUID(item->collection());
    const auto publication = std::dynamic_pointer_cast<ZRPublication>(item->publication());
    unregisterCollectionItem(item);
    if (collection)
        collection->clearPublicationsCache();
    if (publication)
        publication->clearCollectionString();
}

// Counterpart of ensureMappingRecordUUIDNotCached for a link that exists after the merge. The
// notification comes last, so that observers find the item registered and the stale caches of both
// its ends dropped.
void ZRCollectionsController::ensureMappingRecordCurrent(const std::shared_ptr<ZRManagedObject>& linkObject)
{
    ZRManagedObjectsController::ensureMappingRecordCurrent(linkObject);
    const auto item = std::dynamic_pointer_cast<ZRCollectionItem>(linkObject);
    if (!item)
        return;
    registerCollectionItem(item);
    if (const std::shared_ptr<ZRCollection> collection = collectionWithUUID(item->collection()))
        collection->clearPublicationsCache();
    if (const auto publication = std::dynamic_pointer_cast<ZRPublication>(item->publication()))
        publication->clearCollectionString();
    zr::postNotificationForAddingManagedObject(ZRNotificationCenter::defaultCenter(), item);
}
