/*
 * Creates, finds, updates and deletes queue events kept as rows in a persistent store. Outside a
 * batch a new event is saved at once; while a batch is open it waits in m_unwritten, and the
 * waiting events are written in one transaction when the last open batch closes or their number
 * reaches a limit. Lookup by UUID tries that list first, then the identity map, then the store, so
 * an event can be used before it has a row. m_batchLock guards the list, the entries' stages and
 * both counters, and is released before store work; m_writerLock lets one write run at a time and
 * is taken before m_batchLock.
 */
#include "ZRFoundation/files/ZRQueueController.h"

#include "ZRFoundation/foundation/UUID.h"
#include "ZRFoundation/model/object/ZRQueueEvent.h"
#include "ZRFoundation/storage/operations/ZROperation.h"
#include "ZRFoundation/storage/store/ZRPersistentQueueEventStoreCoordinator.h"
#include "platform/core/ZRLog.h"

#include <QSet>

#include <mutex>

namespace {

const QString oldestFirst = QStringLiteral("created_at ASC");

// The registration happens in the initialiser; the value only gives it a place to run. The class
// name must be the one sharedQueueController passes to controllerOfClass.
const bool registered = [] {
    ZRManagedObjectsController::registerControllerClass(ZRQueueController::controllerClassName,
        [](const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, bool registerForNotifications) {
            return std::make_shared<ZRQueueController>(coordinator, registerForNotifications);
        });
    return true;
}();

// Subtypes are 32-bit columns; binding them as such keeps the comparison exact.
QVariant subtypeValue(qint32 subtype)
{
    return QVariant::fromValue(subtype);
}

} // namespace

// Answers null while there is no default coordinator, and that failure is not remembered: the next
// call asks again. The coordinator is looked up on each call, so no controller is kept here.
std::shared_ptr<ZRQueueController> ZRQueueController::sharedQueueController()
{
    const std::shared_ptr<ZRPersistentQueueEventStoreCoordinator> coordinator
        = ZRPersistentQueueEventStoreCoordinator::defaultCoordinator();
    if (!coordinator)
        return nullptr;
    // From now on operations made for a queue event find it through the shared
    // controller.
    static std::once_flag lookupInstalled;
    // The lookup asks for the shared controller each time it runs instead of capturing one. It
    // therefore keeps no controller alive, and it answers null when there is none at that moment.
    std::call_once(lookupInstalled, [] {
        ZROperation::setQueueEventLookup([](const QString& queueEventID) -> std::shared_ptr<ZRQueueEvent> {
            const std::shared_ptr<ZRQueueController> controller = sharedQueueController();
            return controller ? controller->objectWithUUID(queueEventID) : nullptr;
        });
    });
    return std::dynamic_pointer_cast<ZRQueueController>(coordinator->controllerOfClass(controllerClassName));
}

ZRQueueController::ZRQueueController(
    const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, bool registerForNotifications)
    // Queue-event changes post no model-change notifications.
    : ZRManagedObjectsController(coordinator, &ZRQueueEvent::staticClass(), false)
{
    static_cast<void>(registered);
    // The flag has no effect: the base is given false whatever the factory passes on.
    static_cast<void>(registerForNotifications);
}

QString ZRQueueController::entityName()
{
    return QStringLiteral("QueueEvent");
}

// --- Creation

std::shared_ptr<ZRQueueEvent> ZRQueueController::newQueueEventOfType(qint64 type, qint32 subtype,
    const QString& deviceID, const QString& remoteID, const QString& sourceID,
    const std::optional<QVariantMap>& details)
{
    return makeQueueEvent(type, subtype, deviceID, remoteID, sourceID, details, false);
}

std::shared_ptr<ZRQueueEvent> ZRQueueController::newScheduledQueueEventOfType(
    qint64 type, qint32 subtype, const QString& deviceID, const QVariantMap& details)
{
    return makeQueueEvent(type, subtype, deviceID, QString(), QString(), details, true);
}

// The common path of the creating methods. It answers null only when the object itself could not
// be made; an event whose save failed is still returned.
std::shared_ptr<ZRQueueEvent> ZRQueueController::makeQueueEvent(qint64 type, qint32 subtype,
    const QString& deviceID, const QString& remoteID, const QString& sourceID,
    const std::optional<QVariantMap>& details, bool scheduled)
{
    // shared_from_this requires that a shared_ptr already owns the controller, as the registered
    // factory ensures with make_shared.
    const std::shared_ptr<ZRQueueEvent> event = ZRManagedObject::newObject<ZRQueueEvent>(
        persistentStoreCoordinator(), std::static_pointer_cast<ZRManagedObjectsController>(shared_from_this()));
    if (!event)
        return nullptr;
    event->setType(type);
    event->setSubtype(subtype);
    // Only a null device ID is replaced by a fresh UUID; an empty but non-null text is kept as
    // given.
    event->setDevice_id(deviceID.isNull() ? zr::uuid() : deviceID);
    event->setRemote_id(remoteID);
    event->setSource_id(sourceID);
    if (details)
        event->setDetails(*details);
    if (scheduled)
        event->setScheduled(true);
    {
        // A unique_lock, because it has to be released by hand before writeUnwrittenEvents, which
        // takes the same lock itself.
        std::unique_lock lock(m_batchLock);
        if (m_openBatches > 0) {
            m_unwritten.append(Unwritten{event});
            // The count covers waiting events only, not those already being written. The new one
            // is counted before the comparison: with a limit of 3, the third waiting event starts
            // the write.
            const bool full = ++m_waitingCount >= maximumUnwrittenEvents;
            lock.unlock();
            // A process that stops loses at most this many events of a long batch.
            if (full)
                writeUnwrittenEvents(true);
            // The event may have no row yet, but objectWithUUID already finds it through the list.
            return event;
        }
    }
    event->setDirty(true);
    if (event->save())
        registerNewObjectWithContext(event);
    else
        ZRLogInfo(QStringLiteral("Failed to save queue event"));
    return event;
}

std::shared_ptr<ZRQueueEvent> ZRQueueController::newQueueEventOfType(
    qint64 type, qint32 subtype, const QString& deviceID, const std::optional<QVariantMap>& details)
{
    return newQueueEventOfType(type, subtype, deviceID, QString(), QString(), details);
}

std::shared_ptr<ZRQueueEvent> ZRQueueController::newQueueEventOfType(
    qint64 type, qint32 subtype, const QString& deviceID, qint64 operationType, const QVariantMap& details)
{
    QVariantMap combined{{ZRTomelyOperationTypeKey, operationType}};
    // Inserted after the operation type, so an entry in the details under the same key replaces
    // the operationType argument.
    for (auto it = details.constBegin(); it != details.constEnd(); ++it)
        combined.insert(it.key(), it.value());
    return newQueueEventOfType(type, subtype, deviceID, QString(), QString(), combined);
}

// --- Queries

QList<std::shared_ptr<ZRQueueEvent>> ZRQueueController::queueEventsOfSubtype(qint32 subtype)
{
    return queueEventsOfSubtype(subtype, false);
}

// False for running means no condition on that column, not "only those that are not running".
QList<std::shared_ptr<ZRQueueEvent>> ZRQueueController::queueEventsOfSubtype(qint32 subtype, bool running)
{
    const QString criterium = running ? QStringLiteral("subtype = ? AND running = 1") : QStringLiteral("subtype = ?");
    return objectsForCriterium(criterium, {subtypeValue(subtype)}, oldestFirst);
}

// An absent ID leaves its column out of the condition, while a present one is compared even when
// its text is empty. Values are appended in the order of their placeholders: with a device and a
// source ID but no remote ID, the text is "subtype = ? AND device_id = ? AND source_id = ?" and
// the values are subtype, device, source.
QList<std::shared_ptr<ZRQueueEvent>> ZRQueueController::queueEventsOfSubtype(qint32 subtype,
    const std::optional<QString>& deviceID, const std::optional<QString>& remoteID,
    const std::optional<QString>& sourceID)
{
    QString criterium = QStringLiteral("subtype = ?");
    QVariantList values{subtypeValue(subtype)};
    if (deviceID) {
        criterium += QStringLiteral(" AND device_id = ?");
        values.append(*deviceID);
    }
    if (remoteID) {
        criterium += QStringLiteral(" AND remote_id = ?");
        values.append(*remoteID);
    }
    if (sourceID) {
        criterium += QStringLiteral(" AND source_id = ?");
        values.append(*sourceID);
    }
    return objectsForCriterium(criterium, values, oldestFirst);
}

// An event that never failed has a count of 0 and is left out; one put back by
// rescheduleQueueEventWithID has a count of 1 and is found. The scheduled flag is not tested, so a
// caller that cares must look at it on the event.
QList<std::shared_ptr<ZRQueueEvent>> ZRQueueController::failedQueueEventsOfSubtype(qint32 subtype)
{
    return objectsForCriterium(
        QStringLiteral("(subtype = ? AND running = 0 AND failure_count > 0)"), {subtypeValue(subtype)}, oldestFirst);
}

// --- Life cycle

void ZRQueueController::scheduleQueueEventWithID(const QString& uuid)
{
    if (changeUnwrittenEvent(uuid, [](ZRQueueEvent& event) { event.setScheduled(true); }))
        return;
    // A row saved as scheduled already would only have its modification time
    // rewritten, which nothing reads while the row stays scheduled: the retry
    // check passes scheduled rows by, and the failure that ends it saves anew.
    if (const std::shared_ptr<ZRQueueEvent> event = objectWithUUID(uuid); event && !event->scheduled()) {
        event->setScheduled(true);
        event->setDirty(true);
        event->save();
    }
}

// Changes the object in memory only: unlike the neighbouring state changes, it neither marks the
// event dirty nor saves it.
void ZRQueueController::processingQueueEventWithID(const QString& uuid)
{
    if (const std::shared_ptr<ZRQueueEvent> event = objectWithUUID(uuid))
        event->setRunning(true);
}

void ZRQueueController::rescheduleQueueEventWithID(const QString& uuid)
{
    changeAndSave(uuid, [](ZRQueueEvent& event) {
        event.setRunning(false);
        event.setScheduled(false);
        // Set, not incremented: a count of 4 becomes 1 here, while failedQueueEventWithID makes it
        // 5. Being above 0, it keeps the event within failedQueueEventsOfSubtype.
        event.setFailure_count(1);
    });
}

void ZRQueueController::failedQueueEventWithID(const QString& uuid)
{
    changeAndSave(uuid, [](ZRQueueEvent& event) {
        event.setRunning(false);
        event.setScheduled(false);
        event.setFailure_count(event.failure_count() + 1);
    });
}

// What ending an event takes depends on how far it got: a waiting one just leaves the list, one
// being written is marked so that the writer deletes its row afterwards, and any other is deleted
// from the store.
void ZRQueueController::unregisterQueueEventWithID(const QString& uuid)
{
    {
        const std::lock_guard lock(m_batchLock);
        if (Unwritten* const entry = unwrittenEntry(uuid)) {
            // Its work is over before anything was written: nothing to write.
            if (entry->stage == Stage::Waiting) {
                // The entry points into the list's own contiguous storage, so the difference is
                // its index: 2 for the third entry. The pointer must not be used after the
                // removal.
                m_unwritten.removeAt(entry - m_unwritten.data());
                // Without this the limit in makeQueueEvent would count events that are gone and
                // start a write too early.
                --m_waitingCount;
            } else
                entry->stage = Stage::EndedWhileWriting;
            return;
        }
    }
    // Called after the lock is released, since the lookup behind it takes m_batchLock again.
    deleteObjectWithUUID(uuid);
}

// The caller must hold m_batchLock for as long as it uses the pointer: an append or a removal can
// move the entries.
ZRQueueController::Unwritten* ZRQueueController::unwrittenEntry(const QString& uuid)
{
    for (Unwritten& entry : m_unwritten) {
        if (entry.event->uuid() == uuid)
            return &entry;
    }
    return nullptr;
}

// Answers false, with nothing changed, when the event is not in the list; the caller then has to
// change the stored event itself.
bool ZRQueueController::changeUnwrittenEvent(const QString& uuid, const std::function<void(ZRQueueEvent&)>& change)
{
    const std::lock_guard lock(m_batchLock);
    Unwritten* const entry = unwrittenEntry(uuid);
    if (!entry)
        return false;
    change(*entry->event);
    // The running save may have read the old values already, so the writer must save once more. A
    // waiting entry needs no mark, as its write is still to come, and an ended one keeps its stage
    // so that the deletion wins.
    if (entry->stage == Stage::Writing)
        entry->stage = Stage::ChangedWhileWriting;
    return true;
}

void ZRQueueController::changeAndSave(const QString& uuid, const std::function<void(ZRQueueEvent&)>& change)
{
    // The change is applied once, either in the list or on the stored event. If a write finishes
    // between the two lookups, the event is already in the identity map and is found there.
    if (changeUnwrittenEvent(uuid, change))
        return;
    if (const std::shared_ptr<ZRQueueEvent> event = objectWithUUID(uuid)) {
        change(*event);
        event->setDirty(true);
        event->save();
    }
}

// --- Batches

void ZRQueueController::beginQueueEventBatch()
{
    const std::lock_guard lock(m_batchLock);
    // Batches nest: after two openings the first close brings the count to 1 and writes nothing,
    // and the second brings it to 0 and writes.
    ++m_openBatches;
}

void ZRQueueController::endQueueEventBatch()
{
    {
        const std::lock_guard lock(m_batchLock);
        if (m_openBatches == 0) {
            ZRLogError(QStringLiteral("Queue event batch closed that was never opened"));
            return;
        }
        if (--m_openBatches > 0)
            return;
    }
    // Outside the block above, because the writer takes m_batchLock itself.
    writeUnwrittenEvents(false);
}

qsizetype ZRQueueController::unwrittenQueueEventCount() const
{
    const std::lock_guard lock(m_batchLock);
    // Includes the events being written at the moment, so it can be larger than m_waitingCount.
    return m_unwritten.size();
}

// Takes the waiting events, saves them together or else one by one, registers them, removes them
// from the list and then catches up on what happened to them meanwhile. With whileOpen set it
// writes although a batch is open, as a full list needs.
void ZRQueueController::writeUnwrittenEvents(bool whileOpen)
{
    // Held until the follow-up saves and deletions are done. m_batchLock is held only for the two
    // passes over the list, so other threads can create and look up events while the store works.
    const std::lock_guard writer(m_writerLock);
    QList<std::shared_ptr<ZRQueueEvent>> batch;
    {
        const std::lock_guard lock(m_batchLock);
        // A batch opened meanwhile writes them when it closes.
        if (m_openBatches > 0 && !whileOpen)
            return;
        for (Unwritten& entry : m_unwritten) {
            if (entry.stage != Stage::Waiting)
                continue;
            // The entry stays in the list during the write, so lookups still find it and changes
            // made from now on are recorded in its stage.
            entry.stage = Stage::Writing;
            batch.append(entry.event);
        }
        m_waitingCount = 0;
    }
    if (batch.isEmpty())
        return;

    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentStoreCoordinator();
    // A transaction whose block answers NO is rolled back and still answers
    // YES when the rollback went well: whether every event was saved is
    // noted here.
    bool savedAll = false;
    const bool finished = coordinator && coordinator->immediateWriteTransaction([&] {
        for (const std::shared_ptr<ZRQueueEvent>& event : std::as_const(batch)) {
            event->setDirty(true);
            // The first failed save gives up the whole transaction, including the events saved
            // before it.
            if (!event->save())
                return false;
        }
        savedAll = true;
        return true;
    });
    // Both are needed: finished alone can be true after a rollback, and savedAll alone can be true
    // when the transaction did not complete after the block.
    const bool together = finished && savedAll;
    const QList<std::shared_ptr<ZRQueueEvent>> written = together ? batch : writeEachAlone(batch);

    // Entered in the identity map before lookups stop finding them here, so
    // the row keeps its one live object.
    for (const std::shared_ptr<ZRQueueEvent>& event : written)
        registerNewObjectWithContext(event);
    // After the one-by-one attempt only some events may have rows. The raw pointers serve for
    // comparison only; the batch keeps the objects alive.
    QSet<const ZRQueueEvent*> writtenAlone;
    if (!together) {
        for (const std::shared_ptr<ZRQueueEvent>& event : written)
            writtenAlone.insert(event.get());
    }
    QList<std::shared_ptr<ZRQueueEvent>> changed;
    QList<std::shared_ptr<ZRQueueEvent>> ended;
    {
        const std::lock_guard lock(m_batchLock);
        // With one writer at a time, every entry that is not waiting belongs
        // to this batch: one pass takes them all out.
        m_unwritten.removeIf([&](const Unwritten& entry) {
            // Added while the write was running, so it stays for the next one.
            if (entry.stage == Stage::Waiting)
                return false;
            // An event that could not be saved leaves the list too, but has no row to update or
            // delete and so gets no follow-up.
            if (together || writtenAlone.contains(entry.event.get())) {
                if (entry.stage == Stage::EndedWhileWriting)
                    ended.append(entry.event);
                else if (entry.stage == Stage::ChangedWhileWriting)
                    changed.append(entry.event);
            }
            return true;
        });
    }
    // For example, an event that fails during the write goes from a failure count of 0 to 1 when
    // its row may already hold 0; this save brings the row up to date.
    for (const std::shared_ptr<ZRQueueEvent>& event : std::as_const(changed)) {
        event->setDirty(true);
        event->save();
    }
    // Their work ended while the row was being written; left in place, the row would describe an
    // event that is already over.
    for (const std::shared_ptr<ZRQueueEvent>& event : std::as_const(ended))
        deleteObject(event);
}

QList<std::shared_ptr<ZRQueueEvent>> ZRQueueController::writeEachAlone(const QList<std::shared_ptr<ZRQueueEvent>>& batch)
{
    ZRLogInfo(QStringLiteral("Failed to save %1 queue events together; saving each alone").arg(batch.size()));
    // The rolled-back transaction took the rows the events were given with
    // it: each is new again, or its save would update a row that is not there.
    for (const std::shared_ptr<ZRQueueEvent>& event : batch) {
        event->setRowUID(std::nullopt);
        event->setDirty(true);
    }
    QList<std::shared_ptr<ZRQueueEvent>> written;
    // Each save stands by itself, so one bad event no longer takes the others with it: of three
    // events with the second failing, the first and third are returned.
    for (const std::shared_ptr<ZRQueueEvent>& event : batch) {
        ZRError error;
        if (event->save(&error))
            written.append(event);
        else
            ZRLogError(QStringLiteral("Could not save the queue event %1: %2").arg(event->uuid(), error.debugDescription()));
    }
    return written;
}

// --- Entity-controller access

std::shared_ptr<ZRQueueEvent> ZRQueueController::objectWithUUID(const QString& uuid)
{
    if (uuid.isEmpty())
        return nullptr;
    {
        // The list comes first because a waiting event has no row, and a query could not find it.
        const std::lock_guard lock(m_batchLock);
        if (const Unwritten* const entry = unwrittenEntry(uuid))
            return entry->event;
    }
    if (auto cached = std::dynamic_pointer_cast<ZRQueueEvent>(cachedObjectWithUUID(uuid))) {
        // A deleted object lingers in the map while someone holds it.
        if (!cached->deleted() && cached->rowUID())
            return cached;
    }
    // The UUID query goes through objectsForCriterium, so a row read here also passes through
    // objectForFetchedObject.
    const QList<std::shared_ptr<ZRQueueEvent>> found
        = objectsForCriterium(QStringLiteral("uuid = ?"), {uuid}, QString());
    return found.isEmpty() ? nullptr : found.first();
}

// Searches the store only: events still waiting in a batch do not appear. A missing coordinator
// and a failed select both give an empty list, which callers cannot tell from "no match".
QList<std::shared_ptr<ZRQueueEvent>> ZRQueueController::objectsForCriterium(const QString& criterium,
    const QVariantList& criteriumValues, const QString& sortOrder, const QVariantList& sortValues)
{
    QList<std::shared_ptr<ZRQueueEvent>> events;
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentStoreCoordinator();
    if (!coordinator)
        return events;
    const std::optional<ZRManagedObjectList> objects = coordinator->selectManagedObjectsForEntityClass(
        &ZRQueueEvent::staticClass(), criterium, criteriumValues, sortOrder, sortValues, QString(), {});
    if (!objects)
        return events;
    events.reserve(objects->size());
    for (const std::shared_ptr<ZRManagedObject>& object : *objects) {
        // What objectForFetchedObject answers is returned, not the freshly fetched object, so
        // callers share the object the identity map holds for the row.
        if (auto event = std::dynamic_pointer_cast<ZRQueueEvent>(objectForFetchedObject(object)))
            events.append(event);
    }
    return events;
}

bool ZRQueueController::deleteObject(const std::shared_ptr<ZRQueueEvent>& event)
{
    // False for a null event, which makes deleteObjectWithUUID answer false for an unknown UUID.
    return event && event->deleteObject();
}

bool ZRQueueController::deleteObjectWithUUID(const QString& uuid)
{
    return deleteObject(objectWithUUID(uuid));
}

void ZRQueueController::registerNewObjectWithContext(const std::shared_ptr<ZRQueueEvent>& event)
{
    if (event)
        objectForFetchedObject(event);
}

// --- Batch guard

ZRQueueEventBatch::ZRQueueEventBatch()
    : m_controller(ZRQueueController::sharedQueueController())
{
    // Without a shared controller the guard does nothing. Otherwise it holds on to this
    // controller, so the batch is closed on the one it was opened on.
    if (m_controller)
        m_controller->beginQueueEventBatch();
}

// Closing the last open batch writes the waiting events right here, so leaving the scope can take
// as long as the store needs. Being noexcept, an exception that escaped from the write would end
// the process.
ZRQueueEventBatch::~ZRQueueEventBatch() noexcept
{
    if (m_controller)
        m_controller->endQueueEventBatch();
}
