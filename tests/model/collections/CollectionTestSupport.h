/*
 * Runs collection tests on real Collection and CollectionItem rows without the real controllers.
 * StoreControllers registers two replacements by class name, and the store then hands them out
 * when asked for those names. The publications side queries the item rows at every request, while
 * the collections side loads a collection's items once and afterwards changes that list only
 * through register and unregister calls. RuleCollection takes its members from the publications
 * side during a reload, stores them, and finishes on the main thread, so a test has to run the
 * main loop before it sees the end.
 */
#pragma once

#include "ZRFoundation/controllers/ZRManagedObjectsController.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/collections/ZRCollectionItem.h"
#include "ZRFoundation/model/collections/ZRCollectionsControllerInterface.h"
#include "ZRFoundation/model/object/EntitySupport.h"
#include "platform/dispatch/ZRMainThread.h"
#include "tests/model/EntityTestSupport.h"
#include "tests/storage/LibraryStoreTestSupport.h"

#include <QHash>
#include <QList>

#include <algorithm>
#include <memory>
#include <mutex>

namespace zr::test::collections {

using zr::test::model::FakePublication;
using zr::test::model::FakePublicationsController;

// The publications controller of a test library: a publication object per
// uuid made on first request, and the members of a collection read from its
// stored items, as the real controller answers a manual collection.
class StorePublicationsController : public FakePublicationsController, public ZRCollectionContentsSource {
public:
    using FakePublicationsController::FakePublicationsController;

    std::shared_ptr<ZRPublicationProtocol> publicationWithUUID(const QString& uuid) override
    {
        // Lookup and creation happen under one lock, so two threads asking for the same new uuid
        // get one object. A record that a test put in the map beforehand is answered instead of a
        // fake.
        const std::lock_guard lock(mutex);
        auto& slot = publications[uuid];
        if (!slot)
            slot = std::make_shared<FakePublication>(uuid);
        return slot;
    }

    QList<std::shared_ptr<ZRPublicationProtocol>> publicationsForCollection(
        const std::shared_ptr<ZRCollection>& collection) override
    {
        // Counted before the type check, so requests that get an empty answer count too. A test
        // compares two readings to see whether a collection answered from its own cache.
        ++contentsCalls;
        if (collection->isSmartCollection() || collection->isSearchCollection() || collection->isDivider())
            return {};
        return membersOfItems(collection->uuid());
    }

    // Takes a uuid and skips the type check above, which lets a RuleCollection, whose type is
    // smart, read its own items. The query has no ORDER BY, so callers must not rely on the order
    // of the members.
    QList<std::shared_ptr<ZRPublicationProtocol>> membersOfItems(const QString& collectionUUID)
    {
        QList<std::shared_ptr<ZRPublicationProtocol>> members;
        const auto store = persistentStoreCoordinator();
        // No store and a query without a result both end as nullopt, and the caller gets an empty
        // list in either case.
        const auto rows = store ? store->executeQuery(
                              QStringLiteral("SELECT object_id FROM CollectionItem WHERE collection = ?"),
                              {collectionUUID})
                                : std::nullopt;
        for (const QVariantMap& row : rows.value_or(QList<QVariantMap>()))
            members.append(publicationWithUUID(row.value(QStringLiteral("object_id")).toString()));
        return members;
    }

    std::atomic<int> contentsCalls{0};
};

// The collections controller of a test library: collections and items from
// the store, the tree by the parent column (live objects first, so unsaved
// parents count), the item caches and the reload throttle.
class StoreCollectionsController : public ZRManagedObjectsController, public ZRCollectionsControllerInterface {
public:
    explicit StoreCollectionsController(const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator)
        : ZRManagedObjectsController(coordinator, &ZRCollection::staticClass(), false)
    { }

    // This must stay the name under which StoreControllers registers the class and which
    // RuleCollection gives as its managedObjectsController.
    QString className() const override { return QStringLiteral("ZRCollectionsController"); }

    std::shared_ptr<ZRCollection> collectionWithUUID(const QString& uuid) override
    {
        return std::dynamic_pointer_cast<ZRCollection>(objectWithUUID(uuid));
    }

    std::shared_ptr<ZRCollection> parentForCollection(const std::shared_ptr<ZRCollection>& collection) override
    {
        const QString parent = collection->parent();
        // An empty parent marks a top-level collection, so no lookup is made for it.
        return parent.isEmpty() ? nullptr : collectionWithUUID(parent);
    }

    QList<std::shared_ptr<ZRCollection>> childrenForCollection(const std::shared_ptr<ZRCollection>& collection) override
    {
        QList<std::shared_ptr<ZRCollection>> children;
        QSet<QString> seen;
        const auto add = [&](const std::shared_ptr<ZRManagedObject>& object) {
            auto child = std::dynamic_pointer_cast<ZRCollection>(object);
            // The parent is read from the object, not from the row. When the query answers a live
            // object that was moved but not yet saved, its row still matches the old parent, and
            // this test drops it.
            if (child && !seen.contains(child->uuid()) && child->parent() == collection->uuid()) {
                seen.insert(child->uuid());
                children.append(child);
            }
        };
        // Live objects go first and claim their uuid in `seen`, so the stored pass below adds only
        // children not yet found.
        for (const auto& live : cachedObjects())
            add(live);
        for (const auto& stored :
            objectsForSQL(QStringLiteral("SELECT * FROM Collection WHERE parent = ?"), {collection->uuid()}))
            add(stored);
        // Higher types come first, then names without regard to case: type 0 "b", type 50 "z" and
        // type 0 "A" end as z, A, b. Children equal in both have no fixed order.
        std::sort(children.begin(), children.end(), [](const auto& a, const auto& b) {
            if (a->type() != b->type())
                return a->type() > b->type();
            return a->name().compare(b->name(), Qt::CaseInsensitive) < 0;
        });
        return children;
    }

    QList<std::shared_ptr<ZRCollectionItem>> collectionItemsForCollection(
        const std::shared_ptr<ZRCollection>& collection) override
    {
        const std::lock_guard lock(m_itemsLock);
        // The list is returned by value, so the caller can walk or sort it after the lock is
        // released.
        return itemsLocked(collection->uuid());
    }

    QList<std::shared_ptr<ZRPublicationProtocol>> publicationsInCollection(
        const std::shared_ptr<ZRCollection>& collection, bool sorted, bool descending) override
    {
        QList<std::shared_ptr<ZRCollectionItem>> items = collectionItemsForCollection(collection);
        // `descending` counts only together with `sorted`; otherwise the items keep the order of
        // the cache. The sort works on a copy and leaves that cache as it is.
        if (sorted) {
            std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a->compare(*b) < 0; });
            if (descending)
                std::reverse(items.begin(), items.end());
        }
        QList<std::shared_ptr<ZRPublicationProtocol>> publications;
        for (const auto& item : items)
            publications.append(item->publication());
        return publications;
    }

    void registerCollectionItem(const std::shared_ptr<ZRCollectionItem>& item) override
    {
        const std::lock_guard lock(m_itemsLock);
        // The first call for a collection loads its rows, which may already include this item if
        // it was saved before. The pointer check below then keeps it from being listed twice.
        QList<std::shared_ptr<ZRCollectionItem>>& items = itemsLocked(item->collection());
        if (!items.contains(item))
            items.append(item);
        // The last part is 1 when the item already has a row id and 0 when it has none, so a test
        // can tell registration before the insert from registration after it.
        events.append(QStringLiteral("register:%1:%2").arg(item->uuid()).arg(item->rowUID().has_value()));
    }

    void unregisterCollectionItem(const std::shared_ptr<ZRCollectionItem>& item) override
    {
        const std::lock_guard lock(m_itemsLock);
        itemsLocked(item->collection()).removeAll(item);
        // Here the last part is the item's deleted flag at the time of the call, again as 1 or 0.
        events.append(QStringLiteral("unregister:%1:%2").arg(item->uuid()).arg(item->deleted()));
    }

    ZRDispatchSemaphore collectionRefreshThrottle() override { return throttle; }

    std::shared_ptr<ZRCollection> collectionWithDictionaryRepresentation(
        const QVariantMap& dictionary, const std::shared_ptr<ZRCollection>& parent) override
    {
        // Only records the dictionary and the parent's uuid, empty without a parent, for the test
        // to inspect. No collection is made, so the caller gets null.
        const std::lock_guard lock(m_itemsLock);
        mergedChildren.append({dictionary, parent ? parent->uuid() : QString()});
        return nullptr;
    }

    // FullThrottle in the contents tests takes exactly this many slots, so the two numbers must
    // change together.
    ZRDispatchSemaphore throttle{16};
    QStringList events;
    QList<std::pair<QVariantMap, QString>> mergedChildren;

private:
    // The caller must hold m_itemsLock and keep it while using the reference, which points into
    // the hash and can be invalidated by a later insert.
    QList<std::shared_ptr<ZRCollectionItem>>& itemsLocked(const QString& collection)
    {
        auto found = m_items.find(collection);
        if (found != m_items.end())
            return *found;
        QList<std::shared_ptr<ZRCollectionItem>> loaded;
        for (const auto& object : objectsForSQL(
                 QStringLiteral("SELECT * FROM CollectionItem WHERE collection = ? ORDER BY priority"), {collection}))
            if (auto item = std::dynamic_pointer_cast<ZRCollectionItem>(object))
                loaded.append(item);
        // An empty list is stored as well, so a collection without items is queried once. Rows
        // written later appear only if their items are registered.
        return *m_items.insert(collection, loaded);
    }

    // Recursive, so a call that comes back into the controller on the same thread, for instance
    // while rows become objects, does not block on itself.
    std::recursive_mutex m_itemsLock;
    QHash<QString, QList<std::shared_ptr<ZRCollectionItem>>> m_items;
};

// Registers the two store-backed controllers under the real controllers'
// class names for the life of the object.
class StoreControllers {
public:
    // Must exist before a store is first asked for one of these controllers. CollectionFixture
    // declares it as its first member for that reason: it is built before the lookups and
    // destroyed after the store.
    StoreControllers()
    {
        ZRManagedObjectsController::registerControllerClass(QStringLiteral("ZRPublicationsController"),
            [](const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, bool) {
                return std::make_shared<StorePublicationsController>(coordinator);
            });
        ZRManagedObjectsController::registerControllerClass(QStringLiteral("ZRCollectionsController"),
            [](const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, bool) {
                return std::make_shared<StoreCollectionsController>(coordinator);
            });
    }
    ~StoreControllers()
    {
        ZRManagedObjectsController::unregisterControllerClass(QStringLiteral("ZRPublicationsController"));
        ZRManagedObjectsController::unregisterControllerClass(QStringLiteral("ZRCollectionsController"));
    }
    // A copy would unregister both names when it died, while the first object still needed them.
    StoreControllers(const StoreControllers&) = delete;
    StoreControllers& operator=(const StoreControllers&) = delete;

    static std::shared_ptr<StoreCollectionsController> collections(
        const std::shared_ptr<ZRPersistentStoreCoordinator>& store)
    {
        // Null when the store answers a controller of another class, as it would without the
        // registration above.
        return std::dynamic_pointer_cast<StoreCollectionsController>(
            store->controllerOfClass(QStringLiteral("ZRCollectionsController")));
    }
    static std::shared_ptr<StorePublicationsController> publications(
        const std::shared_ptr<ZRPersistentStoreCoordinator>& store)
    {
        return std::dynamic_pointer_cast<StorePublicationsController>(
            store->controllerOfClass(QStringLiteral("ZRPublicationsController")));
    }
};

// A collection of a type whose members follow rules, standing in for the smart
// collection class: its rules pick the publications of its own items. The
// reload reads them from the store on its background queue, gives up when it
// was overtaken, and finishes on the main thread.
class RuleCollection : public ZRCollection {
public:
    // Built on the first call and kept for the rest of the run, so the reference stays valid. The
    // entity is Collection, so these objects share the table of ordinary collections.
    static const ZRManagedObjectClass& staticClass()
    {
        static const ZRManagedObjectClass ruleClass({
            .className = QStringLiteral("ZRRuleTestCollection"),
            .entityName = QStringLiteral("Collection"),
            .modelType = 2,
            .superclass = &ZRCollection::staticClass(),
            .factory = [] { return std::make_shared<RuleCollection>(); },
            .managedObjectsController = QStringLiteral("ZRCollectionsController"),
            .classForType = {},
            .updatesChangedFields = true,
            .properties = {},
            .ownQueues = 0,
            .unacceptableArchiveKeys = {},
        });
        return ruleClass;
    }
    const ZRManagedObjectClass& objectClass() const override { return staticClass(); }

    void reloadCollection() override
    {
        ZRCollection::reloadCollection();
        ++reloads;
        const auto source = StoreControllers::publications(persistentLibraryStoreCoordinator());
        ZRPublicationSet members;
        for (const auto& publication : source->membersOfItems(uuid()))
            members.insert(publication->uuid(), publication);
        // True when the collection was marked stale while the rows were being read. The members
        // are then dropped without an announcement, but processing must still be cleared, or
        // waiting tests would never see the reload end.
        if (updatedResultsAvailable()) {
            setProcessing(false);
            return;
        }
        // Stored before the finishing step is queued, so whoever reacts to the announcement
        // already reads the new members. The lambda holds a shared pointer that keeps the
        // collection alive until the main thread gets to it.
        setCachedPublications(members);
        zr::performOnMainThread([self = std::static_pointer_cast<RuleCollection>(shared_from_this())] {
            self->finishReloadingCollection();
        });
    }

    std::atomic<int> reloads{0};

protected:
    void awakeFromInsert() override
    {
        ZRCollection::awakeFromInsert();
        // Set after the base step, so that step cannot replace it. The smart type also makes
        // publicationsForCollection answer nothing for this collection.
        setType(ZRCollectionTypeSmart);
    }
};

} // namespace zr::test::collections
