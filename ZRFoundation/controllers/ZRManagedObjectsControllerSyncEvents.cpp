// The lookups every entity controller inherits for identifiers its objects
// carry elsewhere: "SyncEvent" rows whose `device_id` is the owner's uuid,
// joined to the entity's table. The statements name the entity first after
// FROM, so the rows are the entity's objects, live through the identity map.
// The entity name is the controller's own; every value is bound.

#include "ZRFoundation/controllers/ZRManagedObjectsController.h"

#include "ZRFoundation/controllers/sync/ZRSyncController.h"
#include "ZRFoundation/model/object/ZRManagedObject.h"
#include "ZRFoundation/model/object/ZRSyncEvent.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"

namespace {

// The online-service identifier as stored: the entity name, "." and the id.
QString storedQorvaID(const QString& entity, const QString& identifier)
{
    // Both values go in through one arg call, so a "%1" inside an identifier is kept as text and
    // not replaced. Entity "Publication" with id "42" gives "Publication.42".
    return QStringLiteral("%1.%2").arg(entity, identifier);
}

} // namespace

// Shared core of the single and list lookups. `conditions` is put into the statement as text, so
// callers pass fixed strings with "?" marks, and `values` must follow the order of those marks. An
// owner with two matching events comes back twice, as the join does not remove duplicates.
ZRManagedObjectsController::ObjectList ZRManagedObjectsController::objectsJoinedToSyncEvents(
    const QString& conditions, const QVariantList& values, bool single)
{
    const QString entity = entityName();
    // Selecting only the entity's own columns keeps SyncEvent's out of the rows the objects are
    // filled from. The brackets round %2 keep the conditions together. For entity "Publication"
    // and `single`, the end reads "WHERE (...) LIMIT 1;". No order is given, so which of several
    // matches LIMIT 1 keeps is up to SQLite.
    const QString sql = QStringLiteral("SELECT %1.* FROM %1 INNER JOIN SyncEvent ON %1.uuid = SyncEvent.device_id "
                                       "WHERE (%2)%3;")
                            .arg(entity, conditions, single ? QStringLiteral(" LIMIT 1") : QString());
    return objectsForSQL(sql, values);
}

namespace {

// The marks bind subtype first, then remote id, then source where there is one; each value list
// below keeps that order.
const QString subtypeAndRemoteID = QStringLiteral("SyncEvent.subtype = ? AND SyncEvent.remote_id = ?");
const QString subtypeRemoteIDAndSource
    = QStringLiteral("SyncEvent.subtype = ? AND SyncEvent.remote_id = ? AND SyncEvent.source_id = ?");

// An empty list becomes null, so callers of the single lookups cannot tell a failed query from one
// without a match.
std::shared_ptr<ZRManagedObject> firstOf(const ZRManagedObjectsController::ObjectList& objects)
{
    return objects.isEmpty() ? nullptr : objects.first();
}

} // namespace

std::shared_ptr<ZRManagedObject> ZRManagedObjectsController::objectWithQorvaID(const QString& identifier)
{
    if (identifier.isNull())
        return nullptr;
    return firstOf(objectsJoinedToSyncEvents(subtypeAndRemoteID,
        {QVariant::fromValue(qint32(ZRSyncEventSubtypeQorvaID)), storedQorvaID(entityName(), identifier)}, true));
}

ZRManagedObjectsController::ObjectList ZRManagedObjectsController::objectsWithQorvaID(const QString& identifier)
{
    if (identifier.isNull())
        return {};
    return objectsJoinedToSyncEvents(subtypeAndRemoteID,
        {QVariant::fromValue(qint32(ZRSyncEventSubtypeQorvaID)), storedQorvaID(entityName(), identifier)}, false);
}

// Counts rows on the SyncEvent side, so no object is loaded or joins the identity map. Unlike the
// joined lookups, it also requires the event's type to equal this controller's model type. A count
// that fails is taken as 0 and answers false.
bool ZRManagedObjectsController::objectExistsWithQorvaID(const QString& identifier)
{
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentStoreCoordinator();
    if (identifier.isNull() || !coordinator)
        return false;
    const QString entity = entityName();
    return coordinator
               ->countForEntity(QStringLiteral("SyncEvent"),
                   QStringLiteral("INNER JOIN %1 ON %1.uuid = SyncEvent.device_id").arg(entity),
                   QStringLiteral("(SyncEvent.type = ? AND SyncEvent.subtype = ? AND SyncEvent.remote_id = ?)"),
                   {modelType(), QVariant::fromValue(qint32(ZRSyncEventSubtypeQorvaID)),
                       storedQorvaID(entity, identifier)})
               .value_or(0)
        != 0;
}

ZRManagedObjectsController::ObjectList ZRManagedObjectsController::objectsWithoutQorvaID()
{
    // The outer FROM comes before the one in the subquery, so the rows are still read as this
    // entity's class. A row whose privacy_level is NULL is left out too, because comparing NULL
    // with 999 is not true in SQL.
    const QString sql = QStringLiteral("SELECT %1.* FROM %1 WHERE uuid NOT IN (SELECT device_id FROM SyncEvent WHERE "
                                       "SyncEvent.subtype = ?) AND (privacy_level != ?);")
                            .arg(entityName());
    return objectsForSQL(sql, {QVariant::fromValue(qint32(ZRSyncEventSubtypeQorvaID)), 999});
}

ZRManagedObjectsController::ObjectList ZRManagedObjectsController::objectsWithRemoteID(
    const QString& remoteID, qint32 subtype, const QString& source)
{
    if (remoteID.isNull())
        return {};
    // Only a null source drops the source condition. An empty but non-null one is bound and
    // compared like any other text.
    if (source.isNull())
        return objectsJoinedToSyncEvents(subtypeAndRemoteID, {QVariant::fromValue(subtype), remoteID}, false);
    return objectsJoinedToSyncEvents(
        subtypeRemoteIDAndSource, {QVariant::fromValue(subtype), remoteID, source}, false);
}

QHash<QString, QString> ZRManagedObjectsController::uuidsByExternalID(const QString& source)
{
    QHash<QString, QString> owners;
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentStoreCoordinator();
    if (!coordinator)
        return owners;
    // The join is there only to keep events whose owner has a row in this entity's table; both
    // columns read come from SyncEvent. The source condition is always part of this statement, so
    // a null source does not widen the search here as it does in the other lookups.
    const auto rows = coordinator->executeQuery(
        QStringLiteral("SELECT SyncEvent.remote_id AS remote_id, SyncEvent.device_id AS owner FROM %1 INNER JOIN "
                       "SyncEvent ON %1.uuid = SyncEvent.device_id WHERE SyncEvent.subtype = ? AND "
                       "SyncEvent.source_id = ? ORDER BY SyncEvent.ROWID")
            .arg(entityName()),
        {QVariant::fromValue(qint32(ZRSyncEventSubtypeExternalID)), source});
    // Rows arrive in ROWID order and the first owner stays: ("A", u1) followed by ("A", u2) leaves
    // "A" mapped to u1. A failed query is read as no rows and gives an empty hash.
    for (const QVariantMap& row : rows.value_or(QList<QVariantMap>())) {
        const QString identifier = row.value(QStringLiteral("remote_id")).toString();
        if (!identifier.isEmpty() && !owners.contains(identifier))
            owners.insert(identifier, row.value(QStringLiteral("owner")).toString());
    }
    return owners;
}

std::shared_ptr<ZRManagedObject> ZRManagedObjectsController::objectWithExternalID(
    const QString& identifier, const QString& source)
{
    if (identifier.isNull())
        return nullptr;
    const qint32 subtype = ZRSyncEventSubtypeExternalID;
    if (source.isNull())
        return firstOf(objectsJoinedToSyncEvents(subtypeAndRemoteID, {QVariant::fromValue(subtype), identifier}, true));
    // With a source the statement has three marks, so the source is added last to the values.
    return firstOf(
        objectsJoinedToSyncEvents(subtypeRemoteIDAndSource, {QVariant::fromValue(subtype), identifier, source}, true));
}

std::shared_ptr<ZRManagedObject> ZRManagedObjectsController::objectWithRepositoryID(
    const QString& identifier, const QString& source)
{
    if (identifier.isNull())
        return nullptr;
    const qint32 subtype = ZRSyncEventSubtypeRepositoryID;
    if (source.isNull())
        return firstOf(objectsJoinedToSyncEvents(subtypeAndRemoteID, {QVariant::fromValue(subtype), identifier}, true));
    return firstOf(
        objectsJoinedToSyncEvents(subtypeRemoteIDAndSource, {QVariant::fromValue(subtype), identifier, source}, true));
}

ZRManagedObjectsController::ObjectList ZRManagedObjectsController::objectsWithExternalID(
    const QString& identifier, const QString& source)
{
    return objectsWithRemoteID(identifier, ZRSyncEventSubtypeExternalID, source);
}

ZRManagedObjectsController::ObjectList ZRManagedObjectsController::objectsWithRepositoryID(
    const QString& identifier, const QString& source)
{
    return objectsWithRemoteID(identifier, ZRSyncEventSubtypeRepositoryID, source);
}

ZRManagedObjectsController::ObjectList ZRManagedObjectsController::objectsWithExternalURL(
    const QString& url, const QString& source)
{
    return objectsWithRemoteID(url, ZRSyncEventSubtypeExternalURL, source);
}

void ZRManagedObjectsController::refreshCachedSyncEventsOfSubtype(qint32 subtype)
{
    // Every object of the controller joins the identity map first.
    const ObjectList objects = allObjects();
    // `objects` is not read again, but holding it until the end keeps the loaded objects alive
    // when the identity map is weak, so the lookups by uuid below find them there. Without a sync
    // controller `owners` stays empty, and the last loop never touches the null pointer.
    const auto sync = std::dynamic_pointer_cast<ZRSyncController>(syncController());
    QHash<QString, QList<QVariantMap>> entriesByOwner;
    ObjectList owners;
    if (sync) {
        for (const std::shared_ptr<ZRSyncEvent>& event : sync->syncEventsForObjectsOfType(modelType(), subtype)) {
            const std::shared_ptr<ZRManagedObject> owner = objectWithUUID(event->device_id());
            // An event whose owner is not found, or is temporary, adds nothing.
            if (!owner || owner->temporary())
                continue;
            // The lookup creates an empty list for a new owner, so an empty list marks its first
            // event. Events for u1, u2, u1 give the owners u1, u2, with two entries for u1, and
            // each owner is refreshed once.
            QList<QVariantMap>& entries = entriesByOwner[owner->uuid()];
            if (entries.isEmpty())
                owners.append(owner);
            entries.append({{QStringLiteral("source_id"), event->source_id()},
                {QStringLiteral("remote_id"), event->remote_id()}});
        }
    }
    // Checked before the first cache is primed or cleared, so an unexpected subtype leaves those
    // caches as they were, though the objects have already been loaded.
    if (subtype != ZRSyncEventSubtypeRepositoryID && subtype != ZRSyncEventSubtypeExternalID
        && subtype != ZRSyncEventSubtypeExternalURL)
        throw ZRUnexpectedSyncEventSubtypeException(QStringLiteral("Did not expect %1").arg(subtype));
    // Each owner's next read of the kind takes its list: the cache is cleared
    // and read again at once.
    for (const std::shared_ptr<ZRManagedObject>& owner : std::as_const(owners)) {
        // Priming has to come before the clear and the read, since that read is what takes the
        // list. The results of the exportGet calls are dropped; they are made only to fill the
        // caches again.
        sync->primeEntriesForObject(subtype, owner->uuid(), entriesByOwner.value(owner->uuid()));
        switch (subtype) {
        case ZRSyncEventSubtypeRepositoryID:
            owner->clearRepositoryIDCache();
            owner->exportGetRepositoryIDs();
            break;
        case ZRSyncEventSubtypeExternalID:
            owner->clearExternalIDCache();
            owner->exportGetExternalIDs();
            break;
        // Only the external URL subtype can get here, as the check above has thrown for anything
        // but the three known ones.
        default:
            owner->clearExternalURLCache();
            owner->exportGetExternalURLs();
            break;
        }
    }
}
