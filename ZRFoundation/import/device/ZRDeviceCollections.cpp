/*
 * Brings a mobile device's collections and annotations into the library and deletes duplicate
 * annotations on both sides. A collection import cleans up, rebuilds sync events, builds a proxy
 * tree of the device, publishes it under the lock and walks it depth first, creating or reusing
 * library collections. An annotation import follows each annotation from its device publication
 * row to the library publication and copies it there. Both need the publications imported
 * beforehand, since importedPublications translates device uuids into library ones. Device uuids
 * stored as external identifiers let a repeated import recognise what it already brought in.
 */
#include "ZRFoundation/controllers/annotations/ZRAnnotationsController.h"
#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/import/device/ZRDevice.h"
#include "ZRFoundation/import/device/ZRDeviceProxies.h"
#include "ZRFoundation/model/annotations/ZRAnnotation.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/proxies/ZRCollectionProxyTree.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteValues.h"
#include "platform/core/ZRLog.h"

#include <QSet>

namespace {

// Null both when there is no coordinator and when the controller found under that name is of
// another class, so callers need a single null check. The controller class must offer a static
// controllerClassName.
template <class Controller>
std::shared_ptr<Controller> controllerOf(const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator)
{
    return coordinator
        ? std::dynamic_pointer_cast<Controller>(coordinator->controllerOfClass(Controller::controllerClassName))
        : nullptr;
}

// Annotations of the type that have an older exact twin (lower ROWID): same
// type, object, page, rectangles, marked text and contents, and for every
// kind but highlights the same creation time; empty values count as equal.
// Works on the device file and on the library alike, in one pass over the
// type's rows.
const QString& duplicateAnnotationsQuery()
{
    // Each group of equal rows is numbered from 1 in ROWID order, and numbers above 1 are
    // answered. Equal rows at ROWID 4, 9 and 12 get 1, 2 and 3, so 9 and 12 go and 4 stays.
    // Replacing created_at with NULL for type 2 puts highlights made at different times in one
    // group, as NULLs fall together in a partition.
    static const QString sql = QStringLiteral(
        "SELECT uuid FROM (SELECT uuid, ROW_NUMBER() OVER (PARTITION BY object_id, page_nr, rectangles, text, "
        "contents, CASE WHEN type = 2 THEN NULL ELSE created_at END ORDER BY ROWID) AS twin "
        "FROM Annotation WHERE type = ?) WHERE twin > 1");
    return sql;
}

// A query that failed (no value) gives an empty list, the same as one that found nothing. Rows
// with an empty uuid are left out, so an empty string never reaches the DELETE statements.
QStringList uuidsOf(const std::optional<QList<QVariantMap>>& rows)
{
    QStringList uuids;
    for (const QVariantMap& row : rows.value_or(QList<QVariantMap>())) {
        const QString uuid = row.value(QStringLiteral("uuid")).toString();
        if (!uuid.isEmpty())
            uuids.append(uuid);
    }
    return uuids;
}

// Rows to delete: those of the table whose column holds one of the uuids,
// and what to log should that fail.
struct Doomed {
    QString table;
    QString column;
    QString message;
};

// Deletes the rows of each with one statement (the uuids bound as one list),
// so a table without an index on the column is read once rather than once per
// uuid; NO (logged with its message) at the first that fails.
bool deleteAll(ZRPersistentStoreCoordinator& coordinator, const QStringList& uuids, const QList<Doomed>& doomed)
{
    // An empty list counts as success without running a statement, so a caller can pass a side
    // that has no twins.
    if (uuids.isEmpty())
        return true;
    const QString listed = zr::storage::boundTextList(uuids);
    for (const Doomed& rows : doomed) {
        // Table and column names cannot be bound as SQL parameters, so they are put into the text;
        // callers pass fixed literals for them. The uuids go in as the one bound value.
        const QString sql
            = QStringLiteral("DELETE FROM %1 WHERE %2").arg(rows.table, zr::storage::inBoundTextList(rows.column));
        ZRError error;
        // The first failure ends the loop and leaves earlier deletions in place here; undoing them
        // is up to the transaction the caller has opened around this call.
        if (!coordinator.executeSQL(sql, {listed}, &error)) {
            ZRLogSystem(rows.message.arg(error.localizedDescription()));
            return false;
        }
    }
    return true;
}

} // namespace

// --- Collections

std::shared_ptr<ZRCollectionProxyTree> ZRDevice::remoteCollectionHierarchy() const
{
    const std::lock_guard lock(m_lock);
    return m_remoteCollectionHierarchy;
}

// Answers the library collections in the order of the walk, parents before their children, both
// new ones and those reused from earlier imports. A failed cleanup does not stop the import, as
// its result is not looked at.
QList<std::shared_ptr<ZRCollection>> ZRDevice::importCollections()
{
    cleanupAnnotations();
    // Comes before the tree is built, because the tree reads the device's local sync event map to
    // give unfiled publications their library uuids.
    rebuildLocalSyncEvents();
    const std::shared_ptr<ZRCollectionProxyTree> tree = zr::proxies::syncableCollectionsTreeForDevice(*this);
    tree->setUuid(uuid());
    tree->setName(QStringLiteral("Remote Collections"));
    {
        // The lock covers only the swap of the pointer, not the building of the tree or the import
        // that follows. The tree is published even when the device's store is unavailable; the
        // answer is then empty.
        const std::lock_guard lock(m_lock);
        m_remoteCollectionHierarchy = tree;
    }
    QList<std::shared_ptr<ZRCollection>> answer;
    const std::shared_ptr<ZRiOSPersistentStoreCoordinator> device = libraryStoreCoordinator();
    if (!device)
        return answer;
    CollectionImport state;
    for (const std::shared_ptr<ZRiOSRecord>& collection : device->selectRecordsOfTable(QStringLiteral("Collection"))) {
        // The first record wins if the device lists a uuid twice; the proxy nodes are matched to
        // these records by uuid later.
        if (!state.deviceCollections.contains(collection->uuid()))
            state.deviceCollections.insert(collection->uuid(), collection);
    }
    // One query collects the members of all collections, keyed by collection uuid and kept in the
    // order the items were added by ROWID. The inner joins drop items whose publication or
    // collection row no longer exists.
    for (const QVariantMap& row :
        device
            ->executeQuery(QStringLiteral(
                "SELECT Collection.uuid AS collection, Publication.uuid AS publication FROM CollectionItem INNER JOIN "
                "Publication ON CollectionItem.publication = Publication.ROWID INNER JOIN Collection ON "
                "CollectionItem.collection = Collection.ROWID ORDER BY CollectionItem.ROWID"))
            .value_or(QList<QVariantMap>()))
        state.members[row.value(QStringLiteral("collection")).toString()].append(
            row.value(QStringLiteral("publication")).toString());
    // Maps device uuid to library uuid for collections brought in before. Without the controller
    // the map stays empty, and importCollectionNodes then returns without importing anything.
    if (const auto collections = controllerOf<ZRCollectionsController>(m_library))
        state.collections = collections->uuidsByExternalID(ZRExternalIDSourceiOS);
    state.publications = importedPublications();
    answer.reserve(tree->allCollections().size());
    importCollectionNodes(tree->orderedRootNodes(), nullptr, state, answer);
    return answer;
}

// Handles one level of the tree and calls itself for the level below. The state is shared by
// reference through the whole walk, so a collection created in one branch is known in all later
// ones. A null parent means the top level.
void ZRDevice::importCollectionNodes(const QList<std::shared_ptr<ZRCollectionProxy>>& nodes,
    const std::shared_ptr<ZRCollection>& parent, CollectionImport& state, QList<std::shared_ptr<ZRCollection>>& answer)
{
    const auto collections = controllerOf<ZRCollectionsController>(m_library);
    const auto publications = controllerOf<ZRPublicationsController>(m_library);
    if (!collections || !publications)
        return;
    for (const std::shared_ptr<ZRCollectionProxy>& node : nodes) {
        const std::shared_ptr<ZRiOSRecord> deviceCollection = state.deviceCollections.value(node->remoteUID());
        // Skipping a node skips its whole subtree too, because the recursive call at the end of
        // the loop is not reached.
        if (!deviceCollection)
            continue;
        const QString importedAs = state.collections.value(deviceCollection->uuid());
        // An empty or stale identifier both end in null: if the collection recorded earlier can no
        // longer be loaded, a new one is created below and takes its place in the map.
        auto collection = importedAs.isEmpty()
            ? nullptr
            : std::dynamic_pointer_cast<ZRCollection>(collections->objectWithUUID(importedAs));
        // A collection that is found again keeps its library name and parent; only its missing
        // members are added, and members gone from the device are not removed.
        if (!collection) {
            collection = collections->newCollectionWithName(node->name(), 0, parent);
            if (!collection)
                continue;
            collection->save();
            collection->setExternalID(deviceCollection->uuid(), ZRExternalIDSourceiOS, true);
            // Keeps the map current, so a later node with the same device uuid reuses this
            // collection instead of creating another.
            state.collections.insert(deviceCollection->uuid(), collection->uuid());
        }
        // The collection's items read once: asking the collection for each
        // member reloads its contents after every addition.
        QSet<QString> filed;
        for (const QVariantMap& row :
            m_library
                ->executeQuery(
                    QStringLiteral("SELECT object_id FROM CollectionItem WHERE collection = ?"), {collection->uuid()})
                .value_or(QList<QVariantMap>()))
            filed.insert(row.value(QStringLiteral("object_id")).toString());
        for (const QString& memberUUID : state.members.value(deviceCollection->uuid())) {
            const QString libraryUUID = state.publications.value(memberUUID);
            // Skips members whose publication has not been imported and those already filed. Two
            // device publications that map to the same library publication are therefore filed
            // once.
            if (libraryUUID.isEmpty() || filed.contains(libraryUUID))
                continue;
            const auto publication
                = std::dynamic_pointer_cast<ZRPublication>(publications->objectWithUUID(libraryUUID));
            // A smart collection takes no items; its rules decide.
            if (publication && publications->addPublication(publication, collection))
                filed.insert(libraryUUID);
        }
        answer.append(collection);
        // Depth first: the node's whole subtree before the next node.
        importCollectionNodes(node->orderedChildren(), collection, state, answer);
    }
}

// --- Duplicate annotations

bool ZRDevice::cleanupAnnotations()
{
    // Notes are cleaned up only if the highlights succeeded; a failure there answers false at
    // once.
    return cleanupAnnotationsOfType(ZRAnnotationTypeHighlight) && cleanupAnnotationsOfType(ZRAnnotationTypeNote);
}

bool ZRDevice::cleanupAnnotationsOfType(qint32 type)
{
    const std::shared_ptr<ZRiOSPersistentStoreCoordinator> device = libraryStoreCoordinator();
    if (!device || !m_library)
        return false;
    // Each side is searched on its own, so a twin is always judged against rows of the same file,
    // never against the other side.
    const QStringList deviceTwins = uuidsOf(device->executeQuery(duplicateAnnotationsQuery(), {type}));
    const QStringList libraryTwins = uuidsOf(m_library->executeQuery(duplicateAnnotationsQuery(), {type}));
    // With nothing to delete, neither file gets a transaction.
    if (deviceTwins.isEmpty() && libraryTwins.isEmpty())
        return true;
    // Each side all or nothing: a failed statement leaves that side as it was.
    const bool deviceDone = device->transaction([&] {
        // On the device the sync events name their own annotation in deviceid and the library's in
        // remoteid, so device twins are matched against the first and library twins against the
        // second. The library's SyncEvent table spells these columns device_id and remote_id.
        return deleteAll(*device, deviceTwins,
                   {{QStringLiteral("Annotation"), QStringLiteral("uuid"),
                        QStringLiteral("Failed to cleanup remote annotation: %1")},
                       {QStringLiteral("SyncEvent"), QStringLiteral("deviceid"),
                           QStringLiteral("Failed to cleanup remote annotation sync event (by device id): %1")}})
            && deleteAll(*device, libraryTwins,
                {{QStringLiteral("SyncEvent"), QStringLiteral("remoteid"),
                    QStringLiteral("Failed to cleanup remote annotation sync event (by remote id): %1")}});
    });
    // The library is touched only after the device side succeeded. The two transactions are
    // separate: if the library's then fails, the device keeps its deletions, and the next run
    // still finds the library twins.
    if (!deviceDone)
        return false;
    return m_library->transaction([&] {
        return deleteAll(*m_library, libraryTwins,
            {{QStringLiteral("Annotation"), QStringLiteral("uuid"),
                 QStringLiteral("Failed to cleanup local annotation: %1")},
                {QStringLiteral("SyncEvent"), QStringLiteral("device_id"),
                    QStringLiteral("Failed to cleanup local annotation sync event: %1")},
                {QStringLiteral("SyncEvent"), QStringLiteral("remote_id"),
                    QStringLiteral("Failed to cleanup remote annotation sync event (by remote id): %1")}});
    });
}

// --- Annotations

QList<std::shared_ptr<ZRAnnotation>> ZRDevice::remoteAnnotations()
{
    // Annotations come grouped by type, in the order of supportedAnnotationTypes. A type without a
    // class, or one whose query fails, adds nothing and does not stop the others.
    QList<std::shared_ptr<ZRAnnotation>> answer;
    const std::shared_ptr<ZRiOSPersistentStoreCoordinator> device = libraryStoreCoordinator();
    if (!device)
        return answer;
    for (const qint32 type : supportedAnnotationTypes()) {
        const ZRManagedObjectClass* const objectClass = ZRAnnotation::classForType(type);
        if (!objectClass)
            continue;
        ZRLogInfo(QStringLiteral("Getting remote annotations of type %1:%2").arg(type).arg(objectClass->className()));
        // The column list comes from the class being filled, so each type is read with the
        // properties its own class declares.
        const auto objects = device->selectManagedObjectsForSQL(
            QStringLiteral("SELECT %1 FROM Annotation WHERE type = ?;").arg(objectClass->allPropertiesString()), {type},
            objectClass);
        for (const std::shared_ptr<ZRManagedObject>& object : objects.value_or(ZRManagedObjectList()))
            if (auto annotation = std::dynamic_pointer_cast<ZRAnnotation>(object))
                answer.append(std::move(annotation));
    }
    return answer;
}

QList<std::shared_ptr<ZRAnnotation>> ZRDevice::importAnnotations()
{
    QList<std::shared_ptr<ZRAnnotation>> answer;
    const std::shared_ptr<ZRiOSPersistentStoreCoordinator> device = libraryStoreCoordinator();
    const auto annotations = controllerOf<ZRAnnotationsController>(m_library);
    const auto publications = controllerOf<ZRPublicationsController>(m_library);
    if (!device || !annotations || !publications)
        return answer;
    // By uuid, a later row replacing an earlier one, in the device's order.
    QList<std::shared_ptr<ZRAnnotation>> remote;
    // Holds the index of each uuid in the list. Rows with uuids A, B, A give a list of two: the
    // third row replaces the first at index 0, and B stays at index 1.
    QHash<QString, qsizetype> positions;
    for (const std::shared_ptr<ZRAnnotation>& annotation : remoteAnnotations()) {
        const auto found = positions.constFind(annotation->uuid());
        if (found != positions.cend()) {
            remote[*found] = annotation;
        } else {
            positions.insert(annotation->uuid(), remote.size());
            remote.append(annotation);
        }
    }
    answer.reserve(remote.size());
    // Read once for every annotation: the device publications' uuids by row,
    // the library publications imported from them and the annotations
    // earlier imports brought in.
    QHash<qint64, QString> deviceRows;
    // The alias gives the row number a fixed result name, which the lookup by publication_row
    // depends on.
    for (const QVariantMap& row :
        device->executeQuery(QStringLiteral("SELECT ROWID AS publication_row, uuid FROM Publication"))
            .value_or(QList<QVariantMap>()))
        deviceRows.insert(
            row.value(QStringLiteral("publication_row")).toLongLong(), row.value(QStringLiteral("uuid")).toString());
    const QHash<QString, QString> publicationsImported = importedPublications();
    const QHash<QString, QString> importedAnnotations = annotations->uuidsByExternalID(ZRExternalIDSourceiOS);
    for (const std::shared_ptr<ZRAnnotation>& source : remote) {
        bool isRow = false;
        // A device annotation refers to its publication by row number. An object_id of "17" leads
        // to the uuid of device row 17 and from there to the library uuid; text that is not a
        // number leaves the device uuid empty, and the annotation is skipped.
        const qint64 publicationRow = QVariant(source->object_id()).toLongLong(&isRow);
        const QString devicePublication = isRow ? deviceRows.value(publicationRow) : QString();
        const QString libraryUUID = publicationsImported.value(devicePublication);
        // Brought in by an earlier import: a second copy would only be a twin.
        if (devicePublication.isEmpty() || libraryUUID.isEmpty() || importedAnnotations.contains(source->uuid()))
            continue;
        const auto publication = std::dynamic_pointer_cast<ZRPublication>(publications->objectWithUUID(libraryUUID));
        if (!publication)
            continue;
        const std::shared_ptr<ZRAnnotation> annotation = annotations->newAnnotationFromAnnotation(*source);
        if (!annotation)
            continue;
        // In the library an annotation belongs to a file rather than a publication, so the
        // device's row number must be replaced by the uuid of the publication's file.
        if (const std::shared_ptr<ZRManagedObject> file = publication->pdf()) {
            annotation->setObject_id(file->uuid());
        } else {
            // Waits for a file; the annotations controller attaches it to the
            // publication's primary file once there is one.
            annotation->setObject_id(QStringLiteral("-1"));
            annotation->setExtensiblePropertyValue(publication->uuid(), QStringLiteral("publication_uuid"));
        }
        annotation->setDirty(true);
        // Only a saved annotation is registered and given its device uuid. One that failed to save
        // stays without that mark, so the next import tries it again.
        if (!annotation->save()) {
            ZRLogSystem(QStringLiteral("Failed to save annotation!"));
        } else {
            annotation->setController(annotations);
            annotations->registerNewObjectWithContext(annotation);
            // New: it has no identifier of the source to replace.
            annotation->setExternalID(source->uuid(), ZRExternalIDSourceiOS, true);
        }
        answer.append(annotation);
    }
    return answer;
}
