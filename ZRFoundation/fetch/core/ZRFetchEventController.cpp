/*
 * Queries and records fetcher runs in the queue-event store. The three public look-ups share
 * fetchEventsMatching, which picks the filter from whichever of uuid and fetcher ID is non-empty.
 * registerFetchEventForManagedObject builds on the newest match: it updates that event, or has
 * newFetchEventForManagedObject create one through newFetchEventOfType. A failed save is logged,
 * and the event is still returned to the caller.
 */
#include "ZRFoundation/fetch/core/ZRFetchEventController.h"

#include "ZRFoundation/fetch/core/ZRFetchEvent.h"
#include "ZRFoundation/foundation/UUID.h"
#include "ZRFoundation/model/object/ZRManagedObject.h"
#include "ZRFoundation/storage/store/ZRPersistentQueueEventStoreCoordinator.h"
#include "platform/core/ZRLog.h"
#include "platform/operations/ZRClock.h"

namespace {

// Registers the class under its name during static initialisation; sharedFetchEventController asks
// the coordinator for the controller by that same name.
[[maybe_unused]] const bool fetchEventControllerRegistered
    = ZRManagedObjectsController::registerConcreteControllerClass<ZRFetchEventController>(
        ZRFetchEventController::controllerClassName);

} // namespace

std::shared_ptr<ZRFetchEventController> ZRFetchEventController::sharedFetchEventController()
{
    const std::shared_ptr<ZRPersistentQueueEventStoreCoordinator> coordinator
        = ZRPersistentQueueEventStoreCoordinator::defaultCoordinator();
    if (!coordinator)
        return nullptr;
    // The cast also gives null when the coordinator's controller is of another class, so callers
    // have to check the result even when a coordinator exists.
    return std::dynamic_pointer_cast<ZRFetchEventController>(coordinator->controllerOfClass(controllerClassName));
}

ZRFetchEventController::ZRFetchEventController(const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator,
                                               bool registerForNotifications)
    : ZRManagedObjectsController(coordinator, &ZRFetchEvent::staticClass(), false, false)
{
    // The casts only mark both names as used. The base constructor receives two fixed false flags,
    // so the caller's registerForNotifications value changes nothing.
    static_cast<void>(fetchEventControllerRegistered);
    static_cast<void>(registerForNotifications);
}

// An empty argument widens the search instead of matching empty columns. A null object with
// fetcher "F" therefore selects on fetcher_id alone and returns the events of "F" for all objects.
// Only when both are empty is the result empty without a query.
QList<std::shared_ptr<ZRFetchEvent>> ZRFetchEventController::fetchEventsMatching(const QString& objectUUID,
                                                                                 const QString& fetcherID,
                                                                                 bool newestOnly)
{
    QList<std::shared_ptr<ZRFetchEvent>> events;
    QString criterium;
    QVariantList values;
    if (!objectUUID.isEmpty() && !fetcherID.isEmpty()) {
        // The values are bound by position, so their order has to follow the placeholders in the
        // text.
        criterium = QStringLiteral("device_id = ? AND fetcher_id = ?");
        values = {objectUUID, fetcherID};
    } else if (!fetcherID.isEmpty()) {
        criterium = QStringLiteral("fetcher_id = ?");
        values = {fetcherID};
    } else if (!objectUUID.isEmpty()) {
        criterium = QStringLiteral("device_id = ?");
        values = {objectUUID};
    } else {
        return events;
    }
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentStoreCoordinator();
    if (!coordinator)
        return events;
    // Newest means created last, not run last. If event A was created at 10:00 and rerun at 12:00,
    // and event B was created at 11:00, the descending order with limit 1 returns B.
    const std::optional<ZRManagedObjectList> objects = coordinator->selectManagedObjectsForEntityClass(
        &ZRFetchEvent::staticClass(), criterium, values,
        newestOnly ? QStringLiteral("created_at DESC") : QStringLiteral("created_at ASC"), {},
        newestOnly ? QStringLiteral("1") : QString(), {});
    // A select that yields no list looks the same to callers as one without matches.
    if (!objects)
        return events;
    for (const std::shared_ptr<ZRManagedObject>& object : *objects) {
        // Each row passes through the identity map step before the cast, and a result that is not
        // a fetch event is dropped.
        if (auto event = std::dynamic_pointer_cast<ZRFetchEvent>(objectForFetchedObject(object)))
            events.append(event);
    }
    return events;
}

QList<std::shared_ptr<ZRFetchEvent>> ZRFetchEventController::fetchEventsForManagedObject(
    const ZRManagedObject* object, const QString& fetcherID)
{
    return fetchEventsMatching(object ? object->uuid() : QString(), fetcherID, false);
}

QList<std::shared_ptr<ZRFetchEvent>> ZRFetchEventController::fetchEventsForFetcherID(const QString& fetcherID)
{
    return fetchEventsMatching(QString(), fetcherID, false);
}

std::shared_ptr<ZRFetchEvent> ZRFetchEventController::latestFetchEventForManagedObject(
    const ZRManagedObject* object, const QString& fetcherID)
{
    const QList<std::shared_ptr<ZRFetchEvent>> events
        = fetchEventsMatching(object ? object->uuid() : QString(), fetcherID, true);
    return events.isEmpty() ? nullptr : events.first();
}

std::shared_ptr<ZRFetchEvent> ZRFetchEventController::newFetchEventForManagedObject(
    const ZRManagedObject& object, const QString& fetcherID, const std::optional<QVariantMap>& details)
{
    return newFetchEventOfType(object.modelType(), 0, fetcherID, object.uuid(), details);
}

std::shared_ptr<ZRFetchEvent> ZRFetchEventController::newFetchEventOfType(qint64 type, qint32 subtype,
                                                                          const QString& fetcherID,
                                                                          const QString& deviceID,
                                                                          const std::optional<QVariantMap>& details)
{
    // shared_from_this needs this controller to be owned by a shared_ptr already, so events cannot
    // be created from its constructor.
    const std::shared_ptr<ZRFetchEvent> event = ZRManagedObject::newObject<ZRFetchEvent>(
        persistentStoreCoordinator(), std::static_pointer_cast<ZRManagedObjectsController>(shared_from_this()));
    if (!event)
        return nullptr;
    event->setType(type);
    event->setSubtype(subtype);
    event->setFetcher_id(fetcherID);
    // Only a null id is replaced. An empty but non-null string is stored as it is, and
    // fetchEventsMatching cannot later filter on it, because it treats an empty uuid as no filter.
    event->setDevice_id(deviceID.isNull() ? zr::uuid() : deviceID);
    if (details)
        event->setDetails(*details);
    event->setDirty(true);
    if (event->save())
        objectForFetchedObject(event);
    else
        ZRLogInfo(QStringLiteral("Failed to save queue event"));
    return event;
}

std::shared_ptr<ZRFetchEvent> ZRFetchEventController::registerFetchEventForManagedObject(
    const ZRManagedObject& object, const QString& fetcherID, const std::optional<QVariantMap>& details)
{
    std::shared_ptr<ZRFetchEvent> event;
    // The lambda leaves its result in the captured event and returns true on both paths, so a
    // failed save is logged but never reaches the transaction as false.
    const auto recordRun = [&] {
        event = latestFetchEventForManagedObject(&object, fetcherID);
        if (!event) {
            event = newFetchEventForManagedObject(object, fetcherID, details);
            return true;
        }
        // The read and the write of the count are separate steps, which is why they need the
        // surrounding transaction: two runs that both read 1 would otherwise both store 2 instead
        // of ending at 3.
        event->setRun_count(event->run_count() + 1);
        event->setLastrun_at(ZRClock::shared()->now());
        event->setDetails(details.value_or(QVariantMap()));
        event->setDirty(true);
        if (!event->save())
            ZRLogInfo(QStringLiteral("Failed to save queue event"));
        return true;
    };
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentStoreCoordinator();
    // False can also come back after recordRun has already run. The test of event inside then
    // keeps the same run from being counted a second time.
    if (!coordinator || !coordinator->immediateWriteTransaction(recordRun)) {
        // Without a transaction (no open database) the steps still run, so the
        // caller gets its event; its save fails and is logged.
        if (!event)
            recordRun();
    }
    return event;
}
