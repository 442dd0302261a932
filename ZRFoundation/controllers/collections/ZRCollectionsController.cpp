/*
 * Manages the tree of collections: reading rows, moving, creating and deleting collections, and
 * supplying the built-in ones that are made on demand. Stored rows pass through
 * collectionForFetchedObject, which gives each the class its type calls for, and lists by type or
 * parent merge live objects with stored rows so that unsaved changes count. Root collections,
 * built-in collections and item maps are cached, each under its own lock, and the lock is not held
 * while rows are read or a collection is made. Changes to the tree must clear the root cache, and
 * deletion takes a whole subtree in one transaction.
 */
#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"

#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/collections/ZRCollectionItem.h"
#include "ZRFoundation/model/collections/ZRSearchCollection.h"
#include "ZRFoundation/model/collections/ZRSmartCollection.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "platform/core/ZRLog.h"

#include <QCollator>
#include <QCoreApplication>
#include <QScopeGuard>

#include <algorithm>

namespace {

// Evaluated during static initialization, so that controllerOfClass can create this controller
// from its name; the constructor mentions the flag merely to count as a use of it.
const bool registered = ZRManagedObjectsController::registerConcreteControllerClass<ZRCollectionsController>(
    ZRCollectionsController::controllerClassName);

const QString kColumnSettings = QStringLiteral("column_settings");
const QString kColumnSortDescriptors = QStringLiteral("column_sortdescriptors");

// Decides for which types the member publications carry a collection string that goes stale when
// the collection is moved or deleted; addCollection and deleteSubtree both ask here.
bool holdsManualMembers(qint64 type)
{
    return type == ZRCollectionTypeManual || type == ZRCollectionTypeQorva;
}

} // namespace

std::shared_ptr<ZRCollectionsController> ZRCollectionsController::sharedCollectionsController()
{
    // Looked up on each call and not kept, so a default coordinator that appears later is found.
    const std::shared_ptr<ZRLibraryStoreCoordinator> coordinator = ZRLibraryStoreCoordinator::defaultCoordinator();
    return coordinator
        ? std::dynamic_pointer_cast<ZRCollectionsController>(coordinator->controllerOfClass(controllerClassName))
        : nullptr;
}

ZRCollectionsController::ZRCollectionsController(
    const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, bool registerForNotifications)
    : ZRManagedObjectsController(coordinator, &ZRCollection::staticClass(), registerForNotifications, true)
{
    static_cast<void>(registered);
    // Starting capacities, not limits.
    m_virtualCollections.reserve(20);
    m_itemsByCollection.reserve(128);
    m_itemsByPublication.reserve(512);
}

void ZRCollectionsController::sortByName(CollectionList& collections)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // The sort is stable and ignores case, so "Alpha" and "alpha" count as equal and stay in the
    // order they came in. childrenForCollection builds on the result with a second stable sort.
    std::stable_sort(collections.begin(), collections.end(),
        [&](const auto& a, const auto& b) { return collator.compare(a->name(), b->name()) < 0; });
}

// --- Lookups

std::shared_ptr<ZRCollection> ZRCollectionsController::collectionForFetchedObject(
    const std::shared_ptr<ZRManagedObject>& fetched)
{
    auto collection = std::dynamic_pointer_cast<ZRCollection>(objectForFetchedObject(fetched));
    // A smart or saved-search row first read as a plain collection is replaced
    // by its own class, in the map too, so that later look-ups answer the same
    // object. Another reader can enter a plain one again between the removal
    // and the insertion: a few rounds settle it.
    for (int round = 0; collection && round < 4; ++round) {
        // The stored type, not the C++ class of the object, decides which class is right. Example:
        // a smart row read as a plain ZRCollection is replaced in the first round; in the second
        // the cast succeeds, `reclassed` stays null and the object is returned.
        const QString className = ZRCollection::entityForCollectionType(collection->type());
        std::shared_ptr<ZRCollection> reclassed;
        if (className == QLatin1String("ZRSmartCollection") && !std::dynamic_pointer_cast<ZRSmartCollection>(collection))
            reclassed = ZRSmartCollection::correctClassForCollection(collection);
        else if (className == QLatin1String("ZRSearchCollection")
            && !std::dynamic_pointer_cast<ZRSearchCollection>(collection))
            reclassed = ZRSearchCollection::correctClassForCollection(collection);
        if (!reclassed || reclassed == collection)
            return collection;
        // Without an object context there is no map to correct, so the new instance is the answer
        // as it is.
        if (!usesObjectContext())
            return reclassed;
        objectMap().removeObject(collection);
        // The map answers with the object it holds, which may be one that another reader entered
        // meanwhile. The next round checks that one; after the fourth it is returned whatever its
        // class.
        collection = std::dynamic_pointer_cast<ZRCollection>(objectMap().addObjectUnlessPresent(reclassed));
    }
    return collection;
}

std::shared_ptr<ZRCollection> ZRCollectionsController::collectionWithUUID(const QString& uuid)
{
    if (uuid.isEmpty())
        return nullptr;
    // The live object comes before the row because it can hold changes that are not saved yet. It
    // goes through the class check too, since it may have been entered as a plain collection.
    if (usesObjectContext()) {
        if (auto live = std::dynamic_pointer_cast<ZRCollection>(cachedObjectWithUUID(uuid)))
            return collectionForFetchedObject(live);
    }
    const ObjectList found = objectsForSQL(QStringLiteral("SELECT * FROM Collection WHERE uuid = ? LIMIT 1;"), {uuid});
    return found.isEmpty() ? nullptr : collectionForFetchedObject(found.first());
}

std::shared_ptr<ZRManagedObject> ZRCollectionsController::objectWithID(std::optional<qint64> rowUID)
{
    // Overridden so that a look-up by row id gives the same corrected class as one by uuid.
    return collectionForFetchedObject(ZRManagedObjectsController::objectWithID(rowUID));
}

ZRCollectionsController::CollectionList ZRCollectionsController::collectionsFromObjects(const ObjectList& objects)
{
    CollectionList collections;
    collections.reserve(objects.size());
    for (const std::shared_ptr<ZRManagedObject>& object : objects) {
        if (auto collection = collectionForFetchedObject(object))
            collections.append(std::move(collection));
    }
    return collections;
}

// `keep` and `criterium` must state the same condition, once for objects in memory and once for
// rows. A mismatch would make the answer depend on what happens to be loaded.
ZRCollectionsController::CollectionList ZRCollectionsController::liveAndStored(
    const std::function<bool(const ZRCollection&)>& keep, const QString& criterium, const QVariantList& values)
{
    CollectionList collections;
    QSet<QString> seen;
    const auto add = [&](const std::shared_ptr<ZRCollection>& collection) {
        // Stored rows are tested with `keep` as well, because a row can resolve to a live object
        // that has changed since. Example: a collection moved in memory from A to B but not saved
        // is still found by the query for A, and is dropped here; for B the live pass finds it.
        // Collections waiting for a deferred deletion are hidden.
        if (collection && !collection->deletionDeferred() && keep(*collection) && !seen.contains(collection->uuid())) {
            seen.insert(collection->uuid());
            collections.append(collection);
        }
    };
    // Live objects go first, so the uuid check drops the stored duplicate and not the live one.
    for (const std::shared_ptr<ZRManagedObject>& live : cachedObjects())
        add(collectionForFetchedObject(live));
    for (const std::shared_ptr<ZRCollection>& stored : collectionsFromObjects(objectsForCriterium(criterium, values)))
        add(stored);
    return collections;
}

bool ZRCollectionsController::isBuiltInListType(qint64 type)
{
    static const QSet<qint64> types{ZRCollectionTypeLibrary, ZRCollectionTypeLastRead, ZRCollectionTypeLastImport,
        ZRCollectionTypeArchive, ZRCollectionTypeTrash, ZRCollectionTypeRecentDivider,
        ZRCollectionTypeCollectionsDivider, ZRCollectionTypeFlagDivider, ZRCollectionTypeFlagged,
        ZRCollectionTypeUnflagged, ZRCollectionTypeColorDivider, ZRCollectionTypeRatingDivider,
        ZRCollectionTypeTagDivider, ZRCollectionTypeMeAuthorDivider, ZRCollectionTypeMyPublicationsVirtual,
        ZRCollectionTypeMyManuscripts, ZRCollectionTypeAuthorsDivider, ZRCollectionTypeSourcesDivider};
    return types.contains(type);
}

ZRCollectionsController::CollectionList ZRCollectionsController::collectionsOfType(qint64 type)
{
    // These types are answered with the one virtual collection the controller makes for them; the
    // Collection table is not asked.
    if (isBuiltInListType(type)) {
        const std::shared_ptr<ZRCollection> builtIn = virtualCollectionOfType(type);
        return builtIn ? CollectionList{builtIn} : CollectionList();
    }
    CollectionList collections = liveAndStored(
        [type](const ZRCollection& collection) { return collection.type() == type; }, QStringLiteral("type = ?"),
        {type});
    sortByName(collections);
    return collections;
}

std::shared_ptr<ZRCollection> ZRCollectionsController::collectionOfType(qint64 type)
{
    // When several stored collections share the type, the first by name is taken.
    const CollectionList collections = collectionsOfType(type);
    return collections.isEmpty() ? nullptr : collections.first();
}

ZRCollectionsController::CollectionList ZRCollectionsController::collectionsWithName(const QString& name)
{
    // Asks stored rows alone, unlike collectionsOfType: a new name that has not been saved is not
    // found.
    return collectionsFromObjects(objectsForCriterium(QStringLiteral("name = ?"), {name}));
}

ZRCollectionsController::CollectionList ZRCollectionsController::orphanedCollections()
{
    return collectionsFromObjects(objectsForCriterium(QStringLiteral("type < ? AND parent IS NULL"), {10}));
}

// --- Tree

ZRCollectionsController::CollectionList ZRCollectionsController::rootCollections()
{
    {
        const std::lock_guard lock(m_rootLock);
        // Handed out as a copy, so clearing or replacing the cache later does not disturb a caller
        // that is still looping over its list.
        if (m_rootCollections)
            return *m_rootCollections;
    }
    // Read without the lock; a reader that raced this one keeps its own answer.
    const CollectionList roots = collectionsFromObjects(objectsForCriterium(
        QStringLiteral("(type < 1000 AND parent IS NULL)"), {}, QStringLiteral("priority ASC, name COLLATE NOCASE, uuid ASC")));
    const std::lock_guard lock(m_rootLock);
    m_rootCollections = roots;
    return roots;
}

void ZRCollectionsController::clearRootCollectionsCache()
{
    const std::lock_guard lock(m_rootLock);
    m_rootCollections.reset();
}

std::shared_ptr<ZRCollection> ZRCollectionsController::rootCollectionOfType(qint64 type)
{
    // Goes through the cached root list, so a root missing from the cache is not found until the
    // cache is cleared. Among several of one type the lowest priority value wins, then the name,
    // then the uuid.
    for (const std::shared_ptr<ZRCollection>& root : rootCollections()) {
        if (root->type() == type)
            return root;
    }
    return nullptr;
}

std::shared_ptr<ZRCollection> ZRCollectionsController::dividerOfPriority(qint64 priority)
{
    for (const std::shared_ptr<ZRCollection>& root : rootCollections()) {
        if (root->priority() == priority && root->isDivider())
            return root;
    }
    return nullptr;
}

std::shared_ptr<ZRCollection> ZRCollectionsController::rootCollectionForPublicationType(qint64 publicationType)
{
    // Types without a case of their own fall back to the library. The named cases can still answer
    // null, when no collection of that type is stored.
    switch (publicationType) {
    case -1000:
    case 0:
        return collectionOfType(ZRCollectionTypeBooks);
    case -300:
        return collectionOfType(ZRCollectionTypeWebsites);
    case -200:
        return collectionOfType(ZRCollectionTypeConferences);
    case -100:
        return collectionOfType(ZRCollectionTypePeriodicals);
    case 300:
        return collectionOfType(ZRCollectionTypeMedia);
    case 400:
        return collectionOfType(ZRCollectionTypeArticles);
    case 500:
        return collectionOfType(ZRCollectionTypePatents);
    case 700:
        return collectionOfType(ZRCollectionTypeReports);
    default:
        return libraryCollection();
    }
}

std::shared_ptr<ZRCollection> ZRCollectionsController::parentForCollection(const std::shared_ptr<ZRCollection>& collection)
{
    if (!collection)
        return nullptr;
    // Shared online collections are shown under a built-in divider, whatever their stored parent
    // says. For the others an empty parent gives null, which marks a root.
    if (collection->isTomelyOnlineSharedCollection())
        return virtualCollectionOfType(ZRCollectionTypeTomelyOnlineDivider);
    return collectionWithUUID(collection->parent());
}

ZRCollectionsController::CollectionList ZRCollectionsController::childrenForCollection(
    const std::shared_ptr<ZRCollection>& collection)
{
    if (!collection)
        return {};
    const QString uuid = collection->uuid();
    CollectionList children = liveAndStored(
        [&](const ZRCollection& child) { return child.parent() == uuid; }, QStringLiteral("parent = ?"), {uuid});
    sortByName(children);
    // Being stable, this sort keeps the name order inside each type. Example: b (type 2), a (type
    // 2) and c (type 5) are first sorted to a, b, c and then to c, a, b.
    std::stable_sort(children.begin(), children.end(), [](const auto& a, const auto& b) { return a->type() > b->type(); });
    return children;
}

void ZRCollectionsController::addCollection(
    const std::shared_ptr<ZRCollection>& collection, const std::shared_ptr<ZRCollection>& parent)
{
    if (!collection)
        return;
    std::shared_ptr<ZRCollection> target = parent;
    // Any collection of the divider type stands for the controller's own divider, so children are
    // not filed under another instance of it.
    if (target && target->type() == ZRCollectionTypeCollectionsDivider)
        target = collectionsDivider();
    // Must be read before setParent, after which the old parent could no longer be reached from
    // the collection.
    const std::shared_ptr<ZRCollection> former = collection->parentCollection();
    // A null target leaves the parent empty, which makes the collection a root.
    collection->setParent(target ? target->uuid() : QString());
    collection->save();
    collection->updateParentCaches();
    clearRootCollectionsCache();
    if (holdsManualMembers(collection->type())) {
        // The publications drop their cached string here without being saved;
        // refreshCollectionStringForPublications is the variant that rebuilds and stores it.
        for (const std::shared_ptr<ZRPublicationProtocol>& member : publicationsInCollection(collection, false, false)) {
            if (auto publication = std::dynamic_pointer_cast<ZRPublication>(member))
                publication->clearCollectionString();
        }
    }
    if (former) {
        // updateParentCaches above starts from the collection's new place. The branch it left has
        // to be cleared separately, the former parent itself first and then its ancestors.
        former->clearCaches();
        former->updateParentCaches();
    }
}

// Tells whether a cycle was found. Correcting the divider's own parent does not count, and a
// failed query answers false with no collection moved.
bool ZRCollectionsController::removeGraphCyclesByRerootingCollections()
{
    const std::shared_ptr<ZRCollection> divider = collectionsDivider();
    if (divider && !divider->parent().isEmpty()) {
        ZRLogError(QStringLiteral("Root collection apparently has a parent. Correcting…"));
        divider->setParent(QString());
        divider->save();
    }
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentStoreCoordinator();
    ZRError error;
    const auto rows = coordinator ? coordinator->executeQuery(
                          QStringLiteral("SELECT uuid,parent FROM Collection WHERE type IN (?,?);"),
                          {ZRCollectionTypeManual, ZRCollectionTypeSmart}, &error)
                                  : std::nullopt;
    if (!rows) {
        ZRLogError(QStringLiteral("Failed to query for edges when finding cycles: %1").arg(error.localizedDescription()));
        return false;
    }
    // The walk follows this list and not the hash, whose iteration order is arbitrary; so the
    // order of the rows decides which edge of a cycle is cut.
    QStringList order;
    QHash<QString, QString> parents;
    for (const QVariantMap& row : *rows) {
        const QString uuid = row.value(QStringLiteral("uuid")).toString();
        const QString parent = row.value(QStringLiteral("parent")).toString();
        order.append(uuid);
        // Collections without a parent get no entry, so a walk that reaches one ends there.
        if (!uuid.isEmpty() && !parent.isEmpty())
            parents.insert(uuid, parent);
    }
    // Each collection is walked up once; a walk ends at a root, at a parent
    // that is no manual or smart collection, at a known cycle, or where its
    // parent is already on the path (that edge closes a cycle).
    QSet<QString> visited;
    QList<std::pair<QString, QString>> cycleEdges;
    QSet<QString> cycleChildren;
    for (const QString& start : order) {
        if (visited.contains(start))
            continue;
        QSet<QString> path{start};
        QString at = start;
        while (parents.contains(at) && !cycleChildren.contains(at) && !visited.contains(at)) {
            const QString parent = parents.value(at);
            // Example: A has parent B, B has C, and C has A. From A the path grows to A, B, C; the
            // parent of C is on it already, so C -> A is recorded as the edge to cut. A collection
            // that is its own parent is caught in the first step.
            if (path.contains(parent)) {
                cycleEdges.append({at, parent});
                cycleChildren.insert(at);
                break;
            }
            path.insert(parent);
            at = parent;
        }
        // Everything on the path is settled now, so a later walk stops as soon as it meets one of
        // these. A collection D below A in the example takes one step and ends.
        visited.unite(path);
    }
    // Edges are cut after the walks are over, so the walks work on one unchanged picture of the
    // tree. Moving C under the divider leaves A, B and C as a plain chain.
    for (const auto& [child, parent] : cycleEdges) {
        ZRLogWarning(QStringLiteral("Removing cycle in Collections: %1 -> %2").arg(child, parent));
        if (const std::shared_ptr<ZRCollection> collection = collectionWithUUID(child)) {
            // Without a divider the collection becomes a root, which breaks the cycle just as
            // well.
            collection->setParent(divider ? divider->uuid() : QString());
            collection->save();
        }
    }
    return !cycleEdges.isEmpty();
}

void ZRCollectionsController::databaseDidChange(const ZRNotification& notification)
{
    ZRManagedObjectsController::databaseDidChange(notification);
    clearRootCollectionsCache();
    // Called for its effect: it fills the cache again at once, so the next reader does not have to
    // query.
    rootCollections();
}

void ZRCollectionsController::resetObjectContext()
{
    ZRManagedObjectsController::resetObjectContext();
    {
        const std::lock_guard lock(m_itemLock);
        m_itemsByCollection.clear();
        m_itemsByPublication.clear();
    }
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentStoreCoordinator();
    // The root list and the built-in collections are dropped only when the coordinator allows this
    // access; otherwise they outlive the reset, unlike the item maps above.
    // clearRootCollectionsCache has let go of its lock before the next one is taken, so the two
    // are never held together here.
    if (coordinator && coordinator->transientDatabaseAccessAllowed()) {
        clearRootCollectionsCache();
        const std::lock_guard lock(m_builtInLock);
        m_virtualCollections.clear();
    }
}

// --- Creation and deletion

std::shared_ptr<ZRCollection> ZRCollectionsController::newCollectionOfType(qint64 type, bool temporary)
{
    const QString className = ZRCollection::entityForCollectionType(type);
    const ZRManagedObjectClass& collectionClass = className == QLatin1String("ZRSmartCollection")
        ? ZRSmartCollection::staticClass()
        : className == QLatin1String("ZRSearchCollection") ? ZRSearchCollection::staticClass()
                                                          : ZRCollection::staticClass();
    // A temporary collection belongs to no store and no controller, and is returned unsaved.
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = temporary ? nullptr : persistentStoreCoordinator();
    auto collection = std::dynamic_pointer_cast<ZRCollection>(
        ZRManagedObject::newObject(collectionClass, coordinator, temporary ? nullptr : sharedController()));
    if (!collection)
        return nullptr;
    collection->setType(type);
    collection->setDirty(true);
    if (!temporary) {
        // Saved before it is registered, so the object context takes in a collection that already
        // has its row. It has a type but neither name nor parent yet.
        collection->save();
        registerNewObjectWithContext(collection);
    }
    return collection;
}

std::shared_ptr<ZRCollection> ZRCollectionsController::newCollectionWithName(
    const QString& name, qint64 type, const std::shared_ptr<ZRCollection>& parent)
{
    // The name is set on a temporary draft and then copied to the store, so the row is named from
    // the moment it exists.
    const std::shared_ptr<ZRCollection> draft = newCollectionOfType(type, true);
    if (!draft)
        return nullptr;
    // Only a null name gets the default; an empty one that is not null is taken as given.
    draft->setName(name.isNull() ? QCoreApplication::translate("ZRCollectionsController", "New Collection") : name);
    auto collection = collectionForFetchedObject(createPersistentCopy(draft));
    if (!collection)
        return nullptr;
    const auto describe = [&](const QString& icon, qint64 priority, bool columnSettings) {
        collection->setIcon_name(icon);
        collection->setPriority(priority);
        collection->setEditable(true);
        if (!columnSettings)
            return;
        // A new collection starts with the columns and sorting of its parent, or of the library
        // when it has none. Settings the source does not have are not written.
        const std::shared_ptr<ZRCollection> source = parent ? parent : libraryCollection();
        for (const QString& key : {kColumnSettings, kColumnSortDescriptors}) {
            const QVariant value = source ? source->configurationPropertyForKey(key) : QVariant();
            if (value.isValid() && !value.isNull())
                collection->setConfigurationPropertyValue(value, key);
        }
    };
    // Other types pass through without icon, priority or the editable flag.
    if (type == ZRCollectionTypeManual)
        describe(QStringLiteral("L-Source-ManualCollection-N"), 15, true);
    else if (type == ZRCollectionTypeSmart)
        describe(QStringLiteral("L-Source-SmartCollection-N"), 5, true);
    else if (type == ZRCollectionTypeQorva)
        describe(QStringLiteral("L-Source-SmartCollection-N"), 10, false);
    const bool underDivider = !parent || parent->type() == ZRCollectionTypeCollectionsDivider;
    // addCollection also saves the collection, and with it the icon, priority and settings set
    // above; they have not been saved before this point.
    addCollection(collection, underDivider ? collectionsDivider() : parent);
    clearRootCollectionsCache();
    return collection;
}

bool ZRCollectionsController::deleteObject(const std::shared_ptr<ZRManagedObject>& object)
{
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentStoreCoordinator();
    if (!object || !coordinator)
        return false;
    // While the coordinator is suspended the object goes straight to the base class, without the
    // subtree walk, the type check or the transaction below.
    if (coordinator->isSuspended())
        return ZRManagedObjectsController::deleteObject(object);
    auto collection = std::dynamic_pointer_cast<ZRCollection>(object);
    if (!collection)
        return false;
    bool deleted = false;
    // A refusal throws out of the transaction, which rolls back and lets go of
    // the coordinator's lock before the exception reaches the caller.
    const auto guard = qScopeGuard([&] { clearRootCollectionsCache(); });
    inTransaction([&] {
        // The result travels in `deleted`, because the lambda's own return value speaks to
        // inTransaction and is true even when the top row was not removed.
        deleted = deleteSubtree(collection);
        return true;
    });
    return deleted;
}

bool ZRCollectionsController::deleteSubtree(const std::shared_ptr<ZRCollection>& top)
{
    // Each collection's items, then its row, parents before their children:
    // a collection deleted answers no more to the look-ups of its children,
    // so clearing the member sets of a child's ancestors stops there, and
    // only the top's ancestors are cleared, once. Walked without recursion
    // (a sync may deliver a chain of any depth); a parent cycle written by a
    // sync would lead back to a collection already deleted, which is passed.
    QSet<QString> deleting;
    // Gathered before the items are deleted, since the items say which publications belong to a
    // collection. `listed` keeps a publication that is in several of the collections from being
    // refreshed more than once.
    PublicationList members;
    QSet<QString> listed;
    bool deleted = false;
    QList<std::shared_ptr<ZRCollection>> pending{top};
    while (!pending.isEmpty()) {
        const std::shared_ptr<ZRCollection> collection = pending.takeLast();
        // Also passes over a collection that was pushed twice; without this test a parent cycle
        // would keep the loop running forever.
        if (!collection || deleting.contains(collection->uuid()))
            continue;
        deleting.insert(collection->uuid());
        collection->setDeletionDeferred(false);
        collection->setIgnoredForAnalytics(true);
        const qint64 type = collection->type();
        if (type == ZRCollectionTypeLibrary || type == ZRCollectionTypeLastImport) {
            ZRLogInfo(QStringLiteral("Cannot delete library or last import collection"));
            // The refusal applies at any depth. If a protected collection turns up below others
            // that are already deleted, the exception leaves the caller's transaction and the
            // rollback brings those back.
            throw ZRProhibitedActionException(
                QStringLiteral("Cannot delete library or last import collection: %1").arg(collection->description()));
        }
        if (holdsManualMembers(type)) {
            for (const std::shared_ptr<ZRPublicationProtocol>& member :
                publicationsInCollection(collection, false, false)) {
                if (member && !listed.contains(member->uuid())) {
                    listed.insert(member->uuid());
                    members.append(member);
                }
            }
        }
        for (const std::shared_ptr<ZRCollectionItem>& item : collectionItemsForCollection(collection))
            item->deleteObject();
        if (collection == top)
            collection->updateParentCaches();
        // The base version is named on purpose: a plain deleteObject call would come back to this
        // class and start another walk inside this one.
        const bool removed = ZRManagedObjectsController::deleteObject(collection);
        if (collection == top)
            deleted = removed;
        // Pushed last first, so that the first child comes next.
        const CollectionList children = childrenForCollection(collection);
        for (auto child = children.crbegin(); child != children.crend(); ++child)
            pending.append(*child);
    }
    // Comes last, when the collections and items no longer exist, so that the rebuilt strings
    // leave them out.
    refreshCollectionStringForPublications(members);
    return deleted;
}

void ZRCollectionsController::refreshCollectionStringForPublications(const PublicationList& publications)
{
    // Avoids an empty transaction, for instance after deleting a collection without manual
    // members.
    if (publications.isEmpty())
        return;
    inTransaction([&] {
        for (const std::shared_ptr<ZRPublicationProtocol>& member : publications) {
            if (auto publication = std::dynamic_pointer_cast<ZRPublication>(member)) {
                publication->clearCollectionString();
                // Asked for its effect: with the old value cleared, the call works the string out
                // again, and save() then stores the publication. The three steps must stay in this
                // order.
                static_cast<void>(publication->collectionString());
                publication->save();
            }
        }
        return true;
    });
}

// --- Built-in collections

std::shared_ptr<ZRCollection> ZRCollectionsController::builtIn(
    const QString& key, const std::function<std::shared_ptr<ZRCollection>()>& make)
{
    {
        const std::lock_guard lock(m_builtInLock);
        if (const auto found = m_virtualCollections.constFind(key); found != m_virtualCollections.cend())
            return *found;
    }
    // Made outside the lock (a new collection may ask this controller); the
    // first one filed is kept, so every caller sees one instance.
    std::shared_ptr<ZRCollection> made = make();
    // A failure is not filed, so the next call for this key tries again.
    if (!made)
        return nullptr;
    const std::lock_guard lock(m_builtInLock);
    // Two callers can both have missed the first look-up and made a collection. The later one
    // finds the other's entry here, returns that and lets its own go.
    if (const auto found = m_virtualCollections.constFind(key); found != m_virtualCollections.cend())
        return *found;
    m_virtualCollections.insert(key, made);
    return made;
}

std::shared_ptr<ZRCollection> ZRCollectionsController::virtualCollectionOfType(qint64 type)
{
    // The bare number cannot collide with the label and rating keys in the same map, which start
    // with words: type 5 is filed as "5", label 5 as "ZRCollectionTypeColorLabel - 5". The lambda
    // may capture by reference because builtIn calls it before it returns.
    return builtIn(QString::number(type),
        [&] { return ZRVirtualCollection::newCollectionOfType(type, persistentStoreCoordinator()); });
}

std::shared_ptr<ZRCollection> ZRCollectionsController::colorCollectionForLabel(qint64 label)
{
    // The label is part of the key, so each color label has its own instance, and asking again for
    // the same one gives the same object.
    return builtIn(QStringLiteral("ZRCollectionTypeColorLabel - %1").arg(label),
        [&] { return ZRColorLabelCollection::newCollectionWithLabel(persistentStoreCoordinator(), label); });
}

std::shared_ptr<ZRCollection> ZRCollectionsController::ratingCollectionForRating(qint64 rating)
{
    // Filed per rating value in the same way. The value is not checked against a range here;
    // whatever ZRRatingCollection makes for it is kept.
    return builtIn(QStringLiteral("ZRCollectionTypeRating - %1").arg(rating),
        [&] { return ZRRatingCollection::newCollectionWithRating(persistentStoreCoordinator(), rating); });
}
