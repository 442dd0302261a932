/*
 * Creates, reads, de-duplicates and deletes citations together with the item rows that tie each
 * citation to the publications it cites. A citation names its manuscript in object_id; an item
 * names its citation in citation and the cited publication in object_id. Item queries go through
 * itemsForSQL, while citations are fetched by the base class. Methods that change several rows do
 * so within inTransaction, and those that know the resulting items then hand them to
 * cacheCitationItems, so that the list held by the citation matches what was written.
 */
#include "ZRFoundation/controllers/ZRCitationsController.h"

#include "ZRFoundation/model/records/ZRCitation.h"
#include "ZRFoundation/model/publication/ZRPublicationProtocol.h"
#include "ZRFoundation/model/records/ZRCitationItem.h"
#include "ZRFoundation/storage/library/ZRLibraryManager.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"

#include <QHash>

namespace {

// Runs during static initialisation, with no call from elsewhere; the value of the constant
// carries no result.
const bool citationsControllerRegistered = [] {
    ZRManagedObjectsController::registerConcreteControllerClass<ZRCitationsController>(
        ZRCitationsController::controllerClassName);
    // A library that is reset must leave no citation objects of its own behind
    // for the next library to find.
    ZRLibraryManager::registerService(ZRLibraryManager::Service::Citations,
        {.pause = {}, .resume = {}, .resetObjectContext = [] {
             // Looked up when the reset happens, not at registration, when there need not be a
             // default coordinator yet. A reset without one does nothing here.
             if (const std::shared_ptr<ZRCitationsController> controller
                 = ZRCitationsController::sharedCitationsController())
                 controller->resetObjectContext();
         }});
    return true;
}();

} // namespace

// Asks for the default coordinator on every call and keeps no pointer, so the answer follows a
// change of coordinator. Null without one, or when the controller found has another type.
std::shared_ptr<ZRCitationsController> ZRCitationsController::sharedCitationsController()
{
    const std::shared_ptr<ZRLibraryStoreCoordinator> coordinator = ZRLibraryStoreCoordinator::defaultCoordinator();
    return coordinator
        ? std::dynamic_pointer_cast<ZRCitationsController>(coordinator->controllerOfClass(controllerClassName))
        : nullptr;
}

ZRCitationsController::ZRCitationsController(
    const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, bool registerForNotifications)
    : ZRManagedObjectsController(coordinator, &ZRCitation::staticClass(), registerForNotifications, true)
{
    static_cast<void>(citationsControllerRegistered);
}

std::shared_ptr<ZRCitation> ZRCitationsController::newCitationOfType(qint64 type, bool temporary)
{
    // Made without coordinator or controller, so it has no store to go to; it is left dirty and
    // unregistered.
    if (temporary) {
        auto citation = ZRManagedObject::newObject<ZRCitation>();
        citation->setType(type);
        citation->setDirty(true);
        return citation;
    }
    auto citation = ZRManagedObject::newObject<ZRCitation>(persistentStoreCoordinator(), sharedController());
    if (!citation)
        return nullptr;
    citation->setType(type);
    citation->setDirty(true);
    // The save comes before the registration, so the context is handed an object that has already
    // been through its first write.
    citation->save();
    registerNewObjectWithContext(citation);
    return citation;
}

// Opens no transaction of its own: its callers already run in one, so an item is written along
// with the other changes to its citation. Null when the object cannot be made.
std::shared_ptr<ZRCitationItem> ZRCitationsController::newItem(const ZRCitation& citation,
    const ZRManagedObject& publication, qint64 priority, const std::function<void(ZRCitationItem&, qint64)>& prepare)
{
    auto item = ZRManagedObject::newObject<ZRCitationItem>(persistentStoreCoordinator(), sharedController());
    if (!item)
        return nullptr;
    // In an item object_id is the cited publication, whereas in a citation it is the manuscript.
    // The queries below rely on that difference.
    item->setObject_id(publication.uuid());
    item->setCitation(citation.uuid());
    item->setPriority(priority);
    // Called once the three fields above are set and before the save, so the callback can override
    // them and its values go out in the same write.
    if (prepare)
        prepare(*item, priority);
    item->setDirty(true);
    item->save();
    return item;
}

std::shared_ptr<ZRCitation> ZRCitationsController::newCitationOfPublications(const PublicationList& publications,
    const std::shared_ptr<ZRManagedObject>& manuscript, bool temporary, const std::function<void(ZRCitation&)>& prepare,
    const std::function<void(ZRCitationItem&, qint64)>& prepareItem)
{
    std::shared_ptr<ZRCitation> citation;
    inTransaction([&] {
        // A temporary citation is never stored: items pointing at it would be
        // orphans.
        if (temporary) {
            // Neither callback runs on this path and the publications are not looked at: the
            // caller gets a bare citation that knows its manuscript.
            citation = newCitationOfType(0, true);
            if (citation && manuscript)
                citation->setObject_id(manuscript->uuid());
            return true;
        }
        // The row is written once, with its manuscript and the caller's
        // values: a manuscript's reading makes a citation per field, and
        // writing the whole row again for each of those cost every one of
        // them updates.
        citation = ZRManagedObject::newObject<ZRCitation>(persistentStoreCoordinator(), sharedController());
        if (!citation)
            return true;
        citation->setType(0);
        if (manuscript)
            citation->setObject_id(manuscript->uuid());
        // Runs after the type and manuscript are set, so the callback may replace either of them.
        if (prepare)
            prepare(*citation);
        citation->setDirty(true);
        citation->save();
        registerNewObjectWithContext(citation);
        qint64 priority = 0;
        QList<std::shared_ptr<ZRCitationItem>> items;
        bool complete = true;
        for (const std::shared_ptr<ZRManagedObject>& publication : publications) {
            if (!publication)
                continue;
            // The position advances only for publications that are present: with [A, null, B], A
            // gets 0 and B gets 1.
            auto item = newItem(*citation, *publication, priority++, prepareItem);
            // One item that is missing or has no uuid makes the whole list unfit for the cache,
            // since a cached list stands for all the items of the citation.
            complete = complete && item && !item->uuid().isEmpty();
            items.append(item);
        }
        // A caller that prepares the items holds them as made: reading them
        // back from their rows cost every new citation of a scan a query.
        if (complete && prepareItem)
            citation->cacheCitationItems(items);
        // Announced again with its items in place, as saved and as added.
        const std::shared_ptr<ZRManagedObjectsController> own = citation->controller();
        // A citation without a controller is announced too; only a controller with its
        // notifications switched off keeps this silent.
        if (!own || own->sendsNotifications())
            citation->sendUpdateNotification();
        registerNewObjectWithContext(citation);
        return true;
    });
    return citation;
}

bool ZRCitationsController::deleteObject(const std::shared_ptr<ZRManagedObject>& object)
{
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentStoreCoordinator();
    if (!object || !coordinator)
        return false;
    if (coordinator->isSuspended()) {
        // Nothing is deleted yet, only marked. A result of true therefore does not prove that the
        // row is gone.
        object->setDeletionDeferred(true);
        return true;
    }
    bool deleted = false;
    inTransaction([&] {
        object->setDeletionDeferred(false);
        // Removes the items by their citation column, without loading them, and before the
        // citation, so that no item is left pointing at a missing row.
        coordinator->deleteManagedObjectOfEntity(
            QStringLiteral("CitationItem"), QStringLiteral("citation = ?"), {object->uuid()});
        // Named with its class: an unqualified call would enter this override again.
        deleted = ZRManagedObjectsController::deleteObject(object);
        return true;
    });
    return deleted;
}

// The base class answers with plain managed objects. Whatever is not a citation item is dropped,
// so the list never holds a null.
ZRCitationsController::ItemList ZRCitationsController::itemsForSQL(const QString& sql, const QVariantList& arguments)
{
    ItemList items;
    for (const std::shared_ptr<ZRManagedObject>& object : objectsForSQL(sql, arguments)) {
        if (auto item = std::dynamic_pointer_cast<ZRCitationItem>(object))
            items.append(std::move(item));
    }
    return items;
}

// Reads the citations, then all their items at once, and shares these out by citation uuid. For 50
// citations that is two queries instead of 51.
ZRCitationsController::CitationList ZRCitationsController::citationsForManuscript(
    const std::shared_ptr<ZRManagedObject>& manuscript, bool prepareCitationItems)
{
    CitationList citations;
    if (!manuscript || !manuscript->rowUID())
        return citations;
    for (const std::shared_ptr<ZRManagedObject>& object :
        objectsForCriterium(QStringLiteral("object_id = ?"), {manuscript->uuid()}, QStringLiteral("priority ASC"))) {
        if (auto citation = std::dynamic_pointer_cast<ZRCitation>(object))
            citations.append(std::move(citation));
    }
    if (!prepareCitationItems)
        return citations;
    QHash<QString, ItemList> itemsByCitation;
    for (const std::shared_ptr<ZRCitation>& citation : std::as_const(citations))
        itemsByCitation.insert(citation->uuid(), {});
    // The rows come sorted by citation and then by item priority, so appending keeps the items of
    // each citation in order. If c1 has i1 and i2 and c2 has none, c1 gets [i1, i2] and c2 an
    // empty list.
    for (const std::shared_ptr<ZRCitationItem>& item : citationItemsForManuscript(manuscript)) {
        const auto list = itemsByCitation.find(item->citation());
        if (list != itemsByCitation.end())
            list->append(item);
    }
    for (const std::shared_ptr<ZRCitation>& citation : std::as_const(citations))
        citation->cacheCitationItems(itemsByCitation.value(citation->uuid()));
    return citations;
}

std::shared_ptr<ZRManagedObject> ZRCitationsController::manuscriptForCitation(const std::shared_ptr<ZRCitation>& citation)
{
    const std::shared_ptr<ZRManagedObjectsController> publications = publicationsController();
    // The manuscript is itself a publication, so its uuid is looked up with the controller of the
    // publications.
    return citation && publications ? publications->objectWithUUID(citation->object_id()) : nullptr;
}

ZRCitationsController::ItemList ZRCitationsController::citationItemsForManuscript(
    const std::shared_ptr<ZRManagedObject>& manuscript)
{
    if (!manuscript || !manuscript->rowUID())
        return {};
    // The join serves the sort by Citation.priority. Inside the subquery object_id is the column
    // of Citation, hence the manuscript, although CitationItem has a column of that name too.
    return itemsForSQL(QStringLiteral("SELECT CitationItem.* FROM CitationItem INNER JOIN Citation ON Citation.uuid = "
                                      "CitationItem.citation WHERE CitationItem.citation IN (SELECT Citation.uuid FROM "
                                      "Citation WHERE (object_id = ?)) ORDER BY Citation.priority ASC, "
                                      "CitationItem.priority ASC;"),
        {manuscript->uuid()});
}

ZRCitationsController::ItemList ZRCitationsController::citationItemsForCitation(
    const std::shared_ptr<ZRCitation>& citation)
{
    if (!citation || !citation->rowUID())
        return {};
    return itemsForSQL(
        QStringLiteral("SELECT * FROM CitationItem WHERE citation = ? ORDER BY priority ASC;"), {citation->uuid()});
}

ZRCitationsController::ItemList ZRCitationsController::citationItemsForCitedPublication(
    const std::shared_ptr<ZRManagedObject>& publication)
{
    if (!publication || !publication->rowUID())
        return {};
    // Items of different citations can share a priority, and the query sets no order between
    // those.
    return itemsForSQL(
        QStringLiteral("SELECT * FROM CitationItem WHERE object_id = ? ORDER BY priority ASC;"), {publication->uuid()});
}

// Null means that the citation does not cite the publication, or that one of the two has no row.
// If it is cited twice, the query does not say which item comes back.
std::shared_ptr<ZRCitationItem> ZRCitationsController::citationItemForCitation(
    const std::shared_ptr<ZRCitation>& citation, const std::shared_ptr<ZRManagedObject>& publication)
{
    if (!citation || !citation->rowUID() || !publication || !publication->rowUID())
        return nullptr;
    const ItemList items
        = itemsForSQL(QStringLiteral("SELECT * FROM CitationItem WHERE (citation = ? AND object_id = ?) LIMIT 1;"),
            {citation->uuid(), publication->uuid()});
    return items.isEmpty() ? nullptr : items.first();
}

// Compares each item with those kept so far, so the first of equal items wins. Of A, A, B at
// positions 0, 1, 2 the second A goes and B moves from 2 to 1.
void ZRCitationsController::deDuplicateCitationItemsForCitation(const std::shared_ptr<ZRCitation>& citation)
{
    if (!citation)
        return;
    const ItemList items = citation->citationItems();
    if (items.size() < 2)
        return;
    ItemList kept;
    ItemList dropped;
    for (const std::shared_ptr<ZRCitationItem>& item : items) {
        const bool duplicate = std::any_of(kept.cbegin(), kept.cend(),
            [&](const std::shared_ptr<ZRCitationItem>& earlier) { return earlier->isEqualToCitationItem(*item); });
        (duplicate ? dropped : kept).append(item);
    }
    if (dropped.isEmpty() || kept.isEmpty())
        return;
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentStoreCoordinator();
    inTransaction([&] {
        for (const std::shared_ptr<ZRCitationItem>& item : std::as_const(dropped))
            coordinator->deleteManagedObject(item);
        qint64 priority = 0;
        for (const std::shared_ptr<ZRCitationItem>& item : std::as_const(kept)) {
            item->setPriority(priority++);
            item->setDirty(true);
            item->save();
        }
        return true;
    });
    // Hands over the same instances that were just saved; without this the citation could go on
    // offering the dropped ones.
    citation->cacheCitationItems(kept);
}

void ZRCitationsController::deDuplicateCitationItemsForManuscript(const std::shared_ptr<ZRManagedObject>& manuscript)
{
    inTransaction([&] {
        // A null manuscript gives an empty list here, and so no change.
        for (const std::shared_ptr<ZRCitation>& citation : citationsForManuscript(manuscript))
            deDuplicateCitationItemsForCitation(citation);
        return true;
    });
}

void ZRCitationsController::deleteCitations(const CitationList& citations)
{
    if (citations.isEmpty())
        return;
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentStoreCoordinator();
    inTransaction([&] {
        for (const std::shared_ptr<ZRCitation>& citation : citations) {
            if (!citation)
                continue;
            for (const std::shared_ptr<ZRCitationItem>& item : citation->citationItems()) {
                const auto cited = std::dynamic_pointer_cast<ZRManagedObject>(item->publication());
                // Only publications flagged as search results and not temporary are deleted; the
                // others outlive the citation that cites them.
                if (cited && !cited->temporary() && cited->searchresult()) {
                    if (const std::shared_ptr<ZRManagedObjectsController> owner = cited->controller())
                        owner->deleteObject(cited);
                }
                coordinator->deleteManagedObject(item);
            }
            coordinator->deleteManagedObject(citation);
        }
        return true;
    });
}

void ZRCitationsController::deleteCitationsForPublication(const std::shared_ptr<ZRManagedObject>& manuscript)
{
    deleteCitations(citationsForManuscript(manuscript));
}

// Old items are not matched with the new publications: all of them are deleted and new ones made,
// so a locator, prefix or suffix set on an old item is lost even if its publication stays.
void ZRCitationsController::setPublicationsForCitation(
    const PublicationList& publications, const std::shared_ptr<ZRCitation>& citation)
{
    if (!citation)
        return;
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentStoreCoordinator();
    ItemList made;
    inTransaction([&] {
        for (const std::shared_ptr<ZRCitationItem>& item : citation->citationItems())
            coordinator->deleteManagedObject(item);
        for (const std::shared_ptr<ZRManagedObject>& publication : publications) {
            if (!publication)
                continue;
            // The size of the list is the next free position, so neither a null publication nor an
            // item that could not be made leaves a gap.
            if (std::shared_ptr<ZRCitationItem> item = newItem(*citation, *publication, made.size()))
                made.append(std::move(item));
        }
        return true;
    });
    citation->cacheCitationItems(made);
}
