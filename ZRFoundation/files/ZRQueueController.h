#pragma once

#include "ZRFoundation/controllers/ZRManagedObjectsController.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class ZRQueueEvent;

// The entity controller of queue events: the rows of "QueueEvent" in the
// queue-event database, one per persisted background operation. It creates
// them, answers the operation-queue controllers' queries by subtype (their
// queue-event type), and moves a row through its life: scheduled, running,
// waiting for a retry, gone.
//
// Queue-event changes post no model-change notifications. The identity map
// keeps no row alive, but while an operation holds a row every query hands
// back that one live object, with its in-memory `running` flag; `running` is
// never saved by this controller, so a row whose process died mid-run still
// reads running = 0 and is restored at the next start.
//
// Reads and writes go through the coordinator's transactions and connection
// queues, from any thread. The only lock of its own guards the events of open
// batches (see below), and it is never held while the coordinator is called.
class ZRQueueController : public ZRManagedObjectsController {
public:
    static inline const QString controllerClassName = QStringLiteral("ZRQueueController");

    // The controller of the shared queue-event coordinator (made with it).
    static std::shared_ptr<ZRQueueController> sharedQueueController();

    ZRQueueController(const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, bool registerForNotifications);

    QString className() const override { return controllerClassName; }
    static QString entityName();
    static qint64 modelType() { return 40; }

    // --- Creation: a new saved row (type, subtype, the object's uuid or a new
    // random one when `deviceID` is null, optional further keys and details).
    // A row that could not be saved is logged and handed back all the same,
    // outside the identity map.

    std::shared_ptr<ZRQueueEvent> newQueueEventOfType(qint64 type, qint32 subtype, const QString& deviceID,
        const QString& remoteID, const QString& sourceID, const std::optional<QVariantMap>& details);
    std::shared_ptr<ZRQueueEvent> newQueueEventOfType(
        qint64 type, qint32 subtype, const QString& deviceID, const std::optional<QVariantMap>& details);
    // The details hold the operation type under ZRTomelyOperationTypeKey, then
    // every given detail (a given entry under that key wins).
    std::shared_ptr<ZRQueueEvent> newQueueEventOfType(
        qint64 type, qint32 subtype, const QString& deviceID, qint64 operationType, const QVariantMap& details = {});
    // The same row already marked scheduled, for a caller that schedules its
    // operation at once: creating and marking are one write, and the mark the
    // scheduling makes finds nothing to change. Restoring treats a scheduled
    // row left by a process that stopped like any other row of its subtype.
    std::shared_ptr<ZRQueueEvent> newScheduledQueueEventOfType(
        qint64 type, qint32 subtype, const QString& deviceID, const QVariantMap& details);

    // --- Queries: live objects, oldest first.

    // Every row of the subtype, running or not.
    QList<std::shared_ptr<ZRQueueEvent>> queueEventsOfSubtype(qint32 subtype);
    // With `running`: only rows stored with running = 1; without: every row.
    QList<std::shared_ptr<ZRQueueEvent>> queueEventsOfSubtype(qint32 subtype, bool running);
    // Rows of the subtype that match each id that is given.
    QList<std::shared_ptr<ZRQueueEvent>> queueEventsOfSubtype(qint32 subtype, const std::optional<QString>& deviceID,
        const std::optional<QString>& remoteID, const std::optional<QString>& sourceID);
    // Rows of the subtype stored as not running with a failure count above 0.
    QList<std::shared_ptr<ZRQueueEvent>> failedQueueEventsOfSubtype(qint32 subtype);

    // --- Life cycle, by the row's uuid; a uuid no row has changes nothing.

    // scheduled = 1, saved (a row marked already is not written again).
    void scheduleQueueEventWithID(const QString& uuid);
    // running = 1 on the live object only.
    void processingQueueEventWithID(const QString& uuid);
    // Waiting for the network: not running, not scheduled, failure count 1, saved.
    void rescheduleQueueEventWithID(const QString& uuid);
    // Not running, not scheduled, failure count one higher, saved.
    void failedQueueEventWithID(const QString& uuid);
    // The row is deleted.
    void unregisterQueueEventWithID(const QString& uuid);

    // --- Batches
    //
    // Each event written on its own costs a commit of its own. While a batch
    // is open (from any thread), new events stay in memory, with the changes
    // made to them meanwhile, and are written together in one transaction when
    // the last open batch closes, or sooner once maximumUnwrittenEvents wait
    // (a process that stops in a long batch loses no more than those); an
    // event whose work ended before it was written is never written. Lookups
    // by uuid find such an event all along; the queries by subtype see it once
    // it is written. Rows written before are changed and deleted at once as
    // always. Batches nest; whoever opens one closes it before reporting the
    // work done that made the events (ZRQueueEventBatch).
    void beginQueueEventBatch();
    void endQueueEventBatch();
    // Events waiting for their batch to close (none while no batch is open).
    qsizetype unwrittenQueueEventCount() const;
    static constexpr qsizetype maximumUnwrittenEvents = 64;

    // --- Entity-controller access

    // The live object of the row, or null.
    std::shared_ptr<ZRQueueEvent> objectWithUUID(const QString& uuid);
    // Live objects of the rows matching the condition, in the order given.
    QList<std::shared_ptr<ZRQueueEvent>> objectsForCriterium(const QString& criterium,
        const QVariantList& criteriumValues, const QString& sortOrder, const QVariantList& sortValues = {});
    bool deleteObject(const std::shared_ptr<ZRQueueEvent>& event);
    bool deleteObjectWithUUID(const QString& uuid);
    // Enters a new, saved object in the identity map.
    void registerNewObjectWithContext(const std::shared_ptr<ZRQueueEvent>& event);

private:
    // Where an unwritten event stands. Once the writer has taken it, a change
    // or the end of its work is noted for the writer to apply after its
    // commit; the end wins over a change.
    enum class Stage { Waiting, Writing, ChangedWhileWriting, EndedWhileWriting };
    struct Unwritten {
        std::shared_ptr<ZRQueueEvent> event;
        Stage stage = Stage::Waiting;
    };
    // The entry of the uuid in m_unwritten, or null; under m_batchLock.
    Unwritten* unwrittenEntry(const QString& uuid);
    // The unwritten event of the uuid changed in memory; NO when it has none.
    bool changeUnwrittenEvent(const QString& uuid, const std::function<void(ZRQueueEvent&)>& change);
    // Changes the event of the uuid and saves it unless it waits for its batch.
    void changeAndSave(const QString& uuid, const std::function<void(ZRQueueEvent&)>& change);
    std::shared_ptr<ZRQueueEvent> makeQueueEvent(qint64 type, qint32 subtype, const QString& deviceID,
        const QString& remoteID, const QString& sourceID, const std::optional<QVariantMap>& details, bool scheduled);
    // Writes the waiting events: when the last batch closes, or while batches
    // are open once maximumUnwrittenEvents wait.
    void writeUnwrittenEvents(bool whileOpen);
    // The events of a batch whose transaction failed, each in a write of its
    // own; answers those that were written.
    QList<std::shared_ptr<ZRQueueEvent>> writeEachAlone(const QList<std::shared_ptr<ZRQueueEvent>>& batch);

    mutable std::mutex m_batchLock;
    int m_openBatches = 0;
    // In the order the events were made; short (a writer takes every waiting
    // entry once maximumUnwrittenEvents wait), so lookups scan it.
    QList<Unwritten> m_unwritten;
    // How many entries of m_unwritten are Stage::Waiting.
    qsizetype m_waitingCount = 0;
    // One writer at a time, so every event is written by exactly one batch.
    std::mutex m_writerLock;
};

// Keeps a batch of the shared queue controller open for as long as it lives
// (nothing without a shared controller).
class ZRQueueEventBatch {
public:
    ZRQueueEventBatch();
    // Closing the last batch writes its events; that write reports every
    // failure as a value (a refused transaction or save is logged and its
    // events are saved each alone), so nothing can leave the destructor.
    ~ZRQueueEventBatch() noexcept;
    ZRQueueEventBatch(const ZRQueueEventBatch&) = delete;
    ZRQueueEventBatch& operator=(const ZRQueueEventBatch&) = delete;

private:
    std::shared_ptr<ZRQueueController> m_controller;
};
