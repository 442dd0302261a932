#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"

#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/collections/ZRCollectionItem.h"
#include "ZRFoundation/model/publication/ZRPublication.h"

#include <algorithm>

namespace {

// Two items are one membership when they link the same publication to the
// same collection; their own uuids do not count.
QString membershipKey(const ZRCollectionItem& item)
{
    return item.collection() + QChar(0x1f) + item.object_id();
}

bool isMember(const std::shared_ptr<ZRPublicationProtocol>& member)
{
    if (!member || member->isBundle())
        return false;
    const auto publication = std::dynamic_pointer_cast<ZRPublication>(member);
    return !publication || !(publication->marked_deleted() || publication->archived() || publication->manuscript());
}

} // namespace

bool ZRCollectionsController::ItemSet::add(const std::shared_ptr<ZRCollectionItem>& item)
{
    const QString key = membershipKey(*item);
    if (keys.contains(key))
        return false;
    keys.insert(key);
    items.append(item);
    return true;
}

void ZRCollectionsController::ItemSet::remove(const ZRCollectionItem& item)
{
    const QString key = membershipKey(item);
    if (!keys.remove(key))
        return;
    items.removeIf([&](const auto& held) { return membershipKey(*held) == key; });
}

ZRCollectionsController::ItemList ZRCollectionsController::fetchItems(const QString& column, const QString& uuid)
{
    ItemList items;
    for (const std::shared_ptr<ZRManagedObject>& object :
        objectsForSQL(QStringLiteral("SELECT * FROM CollectionItem WHERE (%1 = ?);").arg(column), {uuid})) {
        if (auto item = std::dynamic_pointer_cast<ZRCollectionItem>(object))
            items.append(std::move(item));
    }
    return items;
}

void ZRCollectionsController::registerCollectionItem(const std::shared_ptr<ZRCollectionItem>& item)
{
    if (!item)
        return;
    const std::lock_guard lock(m_itemLock);
    m_itemsByCollection[item->collection()].add(item);
    m_itemsByPublication[item->object_id()].add(item);
}

void ZRCollectionsController::unregisterCollectionItem(const std::shared_ptr<ZRCollectionItem>& item)
{
    if (!item)
        return;
    const std::lock_guard lock(m_itemLock);
    if (auto found = m_itemsByCollection.find(item->collection()); found != m_itemsByCollection.end())
        found->remove(*item);
    if (auto found = m_itemsByPublication.find(item->object_id()); found != m_itemsByPublication.end())
        found->remove(*item);
}

ZRCollectionsController::ItemList ZRCollectionsController::collectionItemsForCollection(
    const std::shared_ptr<ZRCollection>& collection)
{
    if (!collection)
        return {};
    // Always the store's answer; the cache only learns the items.
    const ItemList items = fetchItems(QStringLiteral("collection"), collection->uuid());
    const std::lock_guard lock(m_itemLock);
    ItemSet& known = m_itemsByCollection[collection->uuid()];
    for (const std::shared_ptr<ZRCollectionItem>& item : items)
        known.add(item);
    return items;
}

std::shared_ptr<ZRCollectionItem> ZRCollectionsController::collectionItemForCollection(
    const std::shared_ptr<ZRCollection>& collection, const std::shared_ptr<ZRPublicationProtocol>& publication)
{
    if (!collection || !publication)
        return nullptr;
    const QString uuid = publication->uuid();
    for (const std::shared_ptr<ZRCollectionItem>& item : collectionItemsForCollection(collection)) {
        if (item->object_id() == uuid)
            return item;
    }
    return nullptr;
}

ZRCollectionsController::ItemList ZRCollectionsController::collectionItemsForPublication(
    const std::shared_ptr<ZRPublicationProtocol>& publication)
{
    return publication ? collectionItemsForPublicationUUID(publication->uuid()) : ItemList();
}

ZRCollectionsController::ItemList ZRCollectionsController::collectionItemsForPublicationUUID(const QString& uuid)
{
    if (uuid.isEmpty())
        return {};
    // The read happens under the lock, so a registration cannot fall between
    // the read and the filing and be lost.
    const std::lock_guard lock(m_itemLock);
    if (const auto found = m_itemsByPublication.constFind(uuid); found != m_itemsByPublication.cend())
        return found->items;
    ItemSet& known = m_itemsByPublication[uuid];
    for (const std::shared_ptr<ZRCollectionItem>& item : fetchItems(QStringLiteral("object_id"), uuid)) {
        if (!item->object_id().isEmpty())
            known.add(item);
    }
    return known.items;
}

ZRCollectionsController::CollectionList ZRCollectionsController::collectionsForPublication(
    const std::shared_ptr<ZRPublicationProtocol>& publication)
{
    CollectionList collections;
    for (const std::shared_ptr<ZRCollectionItem>& item : collectionItemsForPublication(publication)) {
        if (auto collection = collectionWithUUID(item->collection()))
            collections.append(std::move(collection));
    }
    sortByName(collections);
    return collections;
}

QStringList ZRCollectionsController::manualCollectionNamesForPublication(const ZRPublication& publication)
{
    if (publication.searchresult())
        return {};
    const auto shared = std::dynamic_pointer_cast<ZRPublication>(
        std::const_pointer_cast<ZRManagedObject>(publication.shared_from_this()));
    QStringList names;
    for (const std::shared_ptr<ZRCollection>& collection : manualCollectionsForPublication(shared))
        names.append(collection->name());
    return names;
}

ZRCollectionsController::CollectionList ZRCollectionsController::manualCollectionsForPublication(
    const std::shared_ptr<ZRPublicationProtocol>& publication)
{
    const auto stored = std::dynamic_pointer_cast<ZRManagedObject>(publication);
    if (!publication || (stored && (!stored->rowUID() || stored->temporary())))
        return {};
    const auto manual = [](const ZRCollection& collection) {
        return collection.type() == ZRCollectionTypeManual || collection.type() == ZRCollectionTypeQorva;
    };
    CollectionList collections;
    for (const std::shared_ptr<ZRCollection>& member : collectionsForPublication(publication)) {
        if (!manual(*member) || member->deletionDeferred())
            continue;
        collections.append(member);
        // A parent cycle ends the walk where it comes back.
        QSet<QString> walked{member->uuid()};
        for (auto ancestor = parentForCollection(member); ancestor && !walked.contains(ancestor->uuid());
             ancestor = parentForCollection(ancestor)) {
            walked.insert(ancestor->uuid());
            if (manual(*ancestor))
                collections.append(ancestor);
        }
    }
    sortByName(collections);
    return collections;
}

ZRCollectionsController::PublicationList ZRCollectionsController::publicationsInCollection(
    const std::shared_ptr<ZRCollection>& collection, bool sorted, bool descending)
{
    ItemList items = collectionItemsForCollection(collection);
    if (sorted) {
        std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a->compare(*b) < 0; });
        if (descending)
            std::reverse(items.begin(), items.end());
    }
    PublicationList publications;
    publications.reserve(items.size());
    for (const std::shared_ptr<ZRCollectionItem>& item : items) {
        if (std::shared_ptr<ZRPublicationProtocol> member = item->publication(); isMember(member))
            publications.append(std::move(member));
    }
    return publications;
}

ZRCollectionsController::PublicationList ZRCollectionsController::publicationsByFiling(bool filed)
{
    const std::shared_ptr<ZRManagedObjectsController> publications = publicationsController();
    const ObjectList all = publications ? publications->allObjects() : ObjectList();
    // When the cache does not know every publication yet, all items are read
    // with one query and the unknown publications learn theirs from it,
    // instead of one query each.
    bool allKnown = true;
    {
        const std::lock_guard lock(m_itemLock);
        for (const std::shared_ptr<ZRManagedObject>& object : all) {
            if (!m_itemsByPublication.contains(object->uuid())) {
                allKnown = false;
                break;
            }
        }
    }
    QHash<QString, ItemList> stored;
    if (!allKnown) {
        for (const std::shared_ptr<ZRManagedObject>& object :
            objectsForSQL(QStringLiteral("SELECT * FROM CollectionItem;"))) {
            auto item = std::dynamic_pointer_cast<ZRCollectionItem>(object);
            if (item && !item->object_id().isEmpty())
                stored[item->object_id()].append(std::move(item));
        }
    }
    PublicationList chosen;
    const std::lock_guard lock(m_itemLock);
    for (const std::shared_ptr<ZRManagedObject>& object : all) {
        auto publication = std::dynamic_pointer_cast<ZRPublicationProtocol>(object);
        if (!publication)
            continue;
        const QString uuid = object->uuid();
        auto known = m_itemsByPublication.find(uuid);
        if (known == m_itemsByPublication.end()) {
            known = m_itemsByPublication.insert(uuid, ItemSet());
            for (const std::shared_ptr<ZRCollectionItem>& item : stored.value(uuid))
                known->add(item);
        }
        if (known->items.isEmpty() != filed)
            chosen.append(std::move(publication));
    }
    return chosen;
}

ZRCollectionsController::PublicationList ZRCollectionsController::filedPublications()
{
    return publicationsByFiling(true);
}

ZRCollectionsController::PublicationList ZRCollectionsController::unfiledPublications()
{
    return publicationsByFiling(false);
}
