#include "ZRFoundation/publications/ZRPublicationsController.h"

#include "ZRFoundation/controllers/authors/ZRAuthorsController.h"
#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/controllers/keywords/ZRKeywordsController.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/collections/ZRCollectionItem.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/object/ZRBatchDeletionNotification.h"
#include "ZRFoundation/model/object/ZRModelType.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/publication/ZRPublicationTypes.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/model/records/ZRKeyword.h"
#include "ZRFoundation/model/records/ZRKeywordItem.h"
#include "ZRFoundation/model/records/ZROrderedAuthor.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteValues.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "platform/notifications/ZRNotificationCenter.h"

namespace {

using ObjectList = ZRManagedObjectsController::ObjectList;

QStringList uuidsOf(const ObjectList& objects)
{
    QStringList uuids;
    uuids.reserve(objects.size());
    for (const std::shared_ptr<ZRManagedObject>& object : objects)
        uuids.append(object->uuid());
    return uuids;
}

// The columns a batch reads of the rows it deletes. Of links, reviews and
// annotations only what ties them to their owners: what hears of their
// deletion asks no more (smart collections react to an item's kind, the file
// controller to an annotation's file, the collection, people and keyword
// lists unfile a link by its two ends), and the rows go in the same
// transaction. Files, people and publications are read whole, for the file
// controller and the observers of their deletion.
QString loadedColumns(const QString& entity)
{
    static const QHash<QString, QString> links{
        {QStringLiteral("CollectionItem"), QStringLiteral("uuid, type, collection, object_id")},
        {QStringLiteral("OrderedAuthor"), QStringLiteral("uuid, type, author_id, object_id")},
        {QStringLiteral("KeywordItem"), QStringLiteral("uuid, type, keyword_id, object_id")},
        {QStringLiteral("Review"), QStringLiteral("uuid, type, object_id")},
        {QStringLiteral("Annotation"), QStringLiteral("uuid, type, object_id")},
    };
    return links.value(entity, QStringLiteral("*"));
}

// The live object of the uuid, without reading the store: only what is in
// memory has caches to drop.
template <class Model>
std::shared_ptr<Model> liveObject(const std::shared_ptr<ZRManagedObjectsController>& controller, const QString& uuid)
{
    if (!controller || uuid.isEmpty() || !controller->usesObjectContext())
        return nullptr;
    return std::dynamic_pointer_cast<Model>(controller->objectMap().objectWithUUID(uuid));
}

} // namespace

// What one batch removes, table by table.
struct ZRPublicationsController::BatchDeletion {
    std::shared_ptr<ZRPersistentStoreCoordinator> store;
    // Publications in the order single deletions would remove them.
    ZRPublicationsController::PublicationList publications;
    QSet<QString> seen;
    QSet<QString> gone;
    // Containers that lost members, with their counts before the batch.
    QHash<QString, std::shared_ptr<ZRPublication>> containers;
    QHash<QString, qint64> formerCounts;
    ObjectList dependents;
    QStringList owners;
    // Rows this batch brought into memory with only their link columns: they
    // must not outlive a batch that rolls back, or a later look-up would get
    // them with every other field empty.
    ObjectList partlyLoaded;

    std::shared_ptr<ZRManagedObjectsController> controllerOf(const QString& entity) const
    {
        return ZRManagedObjectsController::controllerForEntity(entity, store);
    }

    // The rows of the entity whose column is one of the uuids, as objects of
    // its controller (live ones where they are in memory, as they are).
    ObjectList load(
        const QString& entity, const QString& column, const QStringList& uuids, const QString& extra = QString())
    {
        const std::shared_ptr<ZRManagedObjectsController> controller = controllerOf(entity);
        if (!controller || uuids.isEmpty())
            return {};
        const QString columns = loadedColumns(entity);
        const ObjectList rows
            = controller->objectsForSQL(QStringLiteral("SELECT %1 FROM %2 WHERE %3%4;")
                                            .arg(columns, entity, zr::storage::inBoundTextList(column), extra),
                {zr::storage::boundTextList(uuids)});
        // What was in memory before was read whole, with its row id; what
        // this query entered has none.
        if (columns != QLatin1String("*")) {
            for (const std::shared_ptr<ZRManagedObject>& row : rows) {
                if (!row->rowUID())
                    partlyLoaded.append(row);
            }
        }
        return rows;
    }

    // After a rollback: the rows read in part leave the maps they entered.
    void dropPartlyLoaded()
    {
        for (const std::shared_ptr<ZRManagedObject>& row : std::as_const(partlyLoaded)) {
            const std::shared_ptr<ZRManagedObjectsController> controller = row->controller();
            if (controller && controller->usesObjectContext())
                controller->objectMap().removeObject(row);
        }
        partlyLoaded.clear();
    }

    bool remove(
        const QString& entity, const QString& column, const QStringList& uuids, const QString& extra = QString()) const
    {
        return uuids.isEmpty()
            || store->executeSQL(
                QStringLiteral("DELETE FROM %1 WHERE %2%3;").arg(entity, zr::storage::inBoundTextList(column), extra),
                {zr::storage::boundTextList(uuids)});
    }

    // Loads, then deletes, the rows of the entity; they join the
    // announcement.
    bool take(const QString& entity, const QString& column, const QStringList& uuids, ObjectList* taken = nullptr,
        const QString& extra = QString())
    {
        const ObjectList rows = load(entity, column, uuids, extra);
        if (!remove(entity, column, uuids, extra))
            return false;
        dependents += rows;
        if (taken)
            *taken = rows;
        return true;
    }
};

namespace {

// Drops a deleted object from memory as a single deletion does, without
// announcing it: the batch is announced once.
void forget(const std::shared_ptr<ZRManagedObject>& object)
{
    object->setDeleted(true);
    object->clearCaches();
    const std::shared_ptr<ZRManagedObjectsController> controller = object->controller();
    if (controller && controller->usesObjectContext())
        controller->objectMap().removeObject(object);
    object->setDeletionDeferred(false);
}

} // namespace

void ZRPublicationsController::collectForBatchDeletion(
    const std::shared_ptr<ZRPublication>& publication, BatchDeletion& doomed)
{
    if (!publication || doomed.seen.contains(publication->uuid()))
        return;
    doomed.seen.insert(publication->uuid());
    if (publication->type() == ZRPublicationTypeBook) {
        for (const std::shared_ptr<ZRPublication>& chapter :
            forCriterium(QStringLiteral("bundle = ? AND uuid != ?"), {publication->uuid(), publication->uuid()}))
            collectForBatchDeletion(chapter, doomed);
    }
    // A container already deleted in this batch is not found any more.
    std::shared_ptr<ZRPublication> container;
    if (!publication->bundle().isEmpty() && !doomed.gone.contains(publication->bundle()))
        container = bundleForPublication(publication);
    if (container) {
        if (!doomed.containers.contains(container->uuid())) {
            doomed.containers.insert(container->uuid(), container);
            doomed.formerCounts.insert(container->uuid(), container->publication_count());
        }
        container->setPublication_count(container->publication_count() - 1);
    }
    doomed.publications.append(publication);
    doomed.gone.insert(publication->uuid());
    if (container && container->publication_count() == 0 && publication->type() != ZRPublicationTypeChapter)
        collectForBatchDeletion(container, doomed);
}

bool ZRPublicationsController::deletePublicationsInBatch(const PublicationList& batch)
{
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentStoreCoordinator();
    if (!coordinator)
        return false;
    if (coordinator->isSuspended()) {
        // A merge works on the file: each deletion waits as a single one does.
        for (const std::shared_ptr<ZRPublication>& publication : batch)
            deleteObject(publication);
        return true;
    }

    BatchDeletion doomed;
    doomed.store = coordinator;
    ObjectList links;
    ObjectList items;
    ObjectList keywordItems;
    ObjectList files;
    ObjectList annotations;
    ObjectList orphans;
    bool deleted = false;
    const bool ended = coordinator->immediateWriteTransaction([&] {
        for (const std::shared_ptr<ZRPublication>& publication : batch)
            collectForBatchDeletion(publication, doomed);
        QStringList uuids;
        QStringList manuscripts;
        for (const std::shared_ptr<ZRPublication>& publication : std::as_const(doomed.publications)) {
            uuids.append(publication->uuid());
            if (publication->manuscript())
                manuscripts.append(publication->uuid());
        }
        const QString byID = QStringLiteral("object_id");
        // Each step the single deletion takes, for every publication at once.
        bool stepped = doomed.take(QStringLiteral("CollectionItem"), byID, uuids, &items)
            && doomed.take(QStringLiteral("OrderedAuthor"), byID, uuids, &links)
            && doomed.take(QStringLiteral("KeywordItem"), byID, uuids, &keywordItems,
                QStringLiteral(" AND type IN (%1, %2)")
                    .arg(ZRKeywordsController::repositoryItemType)
                    .arg(ZRKeywordsController::tagItemType))
            && doomed.take(QStringLiteral("Review"), byID, uuids);
        ObjectList citations;
        if (stepped && !manuscripts.isEmpty()) {
            citations = doomed.load(QStringLiteral("Citation"), byID, manuscripts);
            stepped = doomed.remove(QStringLiteral("CitationItem"), QStringLiteral("citation"), uuidsOf(citations))
                && doomed.take(QStringLiteral("Citation"), byID, manuscripts);
        }
        stepped = stepped && doomed.take(QStringLiteral("PDF"), byID, uuids, &files);
        const QStringList fileUUIDs = uuidsOf(files);
        stepped = stepped && doomed.take(QStringLiteral("Bookmark"), QStringLiteral("pdf_id"), fileUUIDs)
            && doomed.take(QStringLiteral("Annotation"), byID, fileUUIDs, &annotations)
            && doomed.remove(QStringLiteral("NameVariant"), byID, uuids,
                QStringLiteral(" AND type = %1").arg(ZRModelTypePublication));
        // Containers keep their counts as every single deletion would have
        // left them; the rows written step by step keep the change log the
        // same too.
        for (auto it = doomed.containers.cbegin(); stepped && it != doomed.containers.cend(); ++it) {
            if (doomed.gone.contains(it.key()))
                continue;
            const std::shared_ptr<ZRPublication>& container = it.value();
            container->setDirty(true);
            stepped = container->save();
            container->clearPublicationsCache();
        }
        stepped = stepped && doomed.remove(QStringLiteral("Publication"), QStringLiteral("uuid"), uuids);

        // People left without any publication go, with their name variants.
        QStringList people;
        for (const std::shared_ptr<ZRManagedObject>& link : std::as_const(links)) {
            if (const auto ordered = std::dynamic_pointer_cast<ZROrderedAuthor>(link))
                people.append(ordered->author_id());
        }
        people.removeDuplicates();
        const QString orphaned = QStringLiteral(
            " AND NOT EXISTS (SELECT 1 FROM OrderedAuthor WHERE OrderedAuthor.author_id = Author.uuid)");
        stepped = stepped && doomed.take(QStringLiteral("Author"), QStringLiteral("uuid"), people, &orphans, orphaned)
            && doomed.remove(QStringLiteral("NameVariant"), byID, uuidsOf(orphans),
                QStringLiteral(" AND type = %1").arg(ZRModelTypeAuthor));

        // The identifiers recorded for every deleted publication, file,
        // annotation and person go with their owner.
        doomed.owners = uuids + fileUUIDs + uuidsOf(annotations) + uuidsOf(orphans);
        stepped = stepped && doomed.remove(QStringLiteral("SyncEvent"), QStringLiteral("device_id"), doomed.owners);
        deleted = stepped && !coordinator->transactionWillRollBack();
        return deleted;
    });
    if (!ended || !deleted) {
        // Nothing went: the containers' counts in memory are those of the
        // store again.
        for (auto it = doomed.formerCounts.cbegin(); it != doomed.formerCounts.cend(); ++it) {
            const std::shared_ptr<ZRPublication> container = doomed.containers.value(it.key());
            container->setPublication_count(it.value());
            container->setDirty(false);
        }
        doomed.dropPartlyLoaded();
        return false;
    }

    // Memory follows the store: links leave the controllers' lists, the
    // objects their maps, and what listed them drops its caches.
    const auto authors = std::dynamic_pointer_cast<ZRAuthorsController>(doomed.controllerOf(QStringLiteral("Author")));
    const auto collections
        = std::dynamic_pointer_cast<ZRCollectionsController>(doomed.controllerOf(QStringLiteral("Collection")));
    const auto keywords
        = std::dynamic_pointer_cast<ZRKeywordsController>(doomed.controllerOf(QStringLiteral("Keyword")));
    for (const std::shared_ptr<ZRManagedObject>& object : std::as_const(items)) {
        const auto item = std::dynamic_pointer_cast<ZRCollectionItem>(object);
        if (!item || !collections)
            continue;
        collections->unregisterCollectionItem(item);
        if (const auto holder = liveObject<ZRCollection>(collections, item->collection()))
            holder->clearPublicationsCache();
    }
    for (const std::shared_ptr<ZRManagedObject>& object : std::as_const(links)) {
        const auto link = std::dynamic_pointer_cast<ZROrderedAuthor>(object);
        if (!link || !authors)
            continue;
        authors->unregisterOrderedAuthor(link);
        if (const auto person = liveObject<ZRAuthor>(authors, link->author_id()))
            person->clearPublicationsCache();
    }
    ZRKeywordsController::ItemList unlinked;
    for (const std::shared_ptr<ZRManagedObject>& object : std::as_const(keywordItems)) {
        if (const auto item = std::dynamic_pointer_cast<ZRKeywordItem>(object))
            unlinked.append(item);
    }
    if (keywords) {
        keywords->deleteKeywordItems(unlinked);
        QSet<QString> held;
        for (const std::shared_ptr<ZRKeywordItem>& item : std::as_const(unlinked))
            held.insert(item->keyword_id());
        for (const QString& uuid : std::as_const(held)) {
            if (const auto keyword = liveObject<ZRKeyword>(keywords, uuid))
                keyword->clearPublicationsCache();
        }
    }
    for (const std::shared_ptr<ZRManagedObject>& object : std::as_const(files)) {
        // As a single deletion leaves the record: the file controller removes
        // the library's copy, never an alias's original.
        if (const auto file = std::dynamic_pointer_cast<ZRPDF>(object)) {
            file->setIs_alias(false);
            file->setOriginal_path(QString());
            // Every annotation of the file went with it, and each is announced
            // with the batch: its lists are dropped whole, without reading the
            // store again for each annotation that leaves them.
            file->clearAnnotationsCache();
        }
    }
    ObjectList gone = doomed.dependents;
    for (const std::shared_ptr<ZRPublication>& publication : std::as_const(doomed.publications))
        gone.append(publication);
    // Announced are the objects a single deletion announces.
    ObjectList announced;
    for (const std::shared_ptr<ZRManagedObject>& object : std::as_const(gone)) {
        const std::shared_ptr<ZRManagedObjectsController> controller = object->announcingController();
        if (controller && controller->sendsNotifications())
            announced.append(object);
        forget(object);
    }
    zr::postNotificationForDeletingManagedObjects(ZRNotificationCenter::defaultCenter(), announced);
    return true;
}
