#pragma once

#include "ZRFoundation/model/object/ZREvent.h"

// The detail keys of a queue event's operation: its type (a number) and its
// context (a text).
inline const QString ZRTomelyOperationTypeKey = QStringLiteral("ZR_Tomely_Operation_Type_Key");
inline const QString ZRTomelyOperationSourceKey = QStringLiteral("ZR_Tomely_Operation_Context_Key");

// Queue-event types: the `subtype` of the queue events of each background
// service.
enum ZRQueueEventType : qint32 {
    ZRQueueEventTypeSpotlight = 0,
    ZRQueueEventTypeFileOrganisation = 1,
    ZRQueueEventTypeFetch = 5,
    ZRQueueEventTypeThumbnails = 60,
    ZRQueueEventTypeCrossRef = 70,
    ZRQueueEventTypeInkwright = 95,
    ZRQueueEventTypeLibrarySync = 100,
};

// One persisted piece of background work (a row of "QueueEvent" in the
// queue-event database), so that the work survives a restart and failed work
// is retried. `device_id` holds the uuid of the object the work is about,
// `details` the operation's type, context and parameters.
class ZRQueueEvent : public ZREvent {
public:
    static const ZRManagedObjectClass& staticClass();
    const ZRManagedObjectClass& objectClass() const override { return staticClass(); }

    // An operation for the event is queued.
    bool scheduled() const;
    void setScheduled(bool scheduled);
    // Its operation is running.
    bool running() const;
    void setRunning(bool running);
    // The queue-event type of the controller that owns the event.
    qint32 subtype() const;
    void setSubtype(qint32 subtype);
    QString remote_id() const;
    void setRemote_id(const QString& remoteID);
    QString source_id() const;
    void setSource_id(const QString& sourceID);
    // Failed runs; work is retried while there are fewer than 4.
    qint64 failure_count() const;
    void setFailure_count(qint64 count);

    // The operation's type (0 without one) and context, kept in the details.
    qint64 operationType() const;
    void setOperationType(qint64 type);
    QString operationContext() const;
    // An empty context removes it.
    void setOperationContext(const QString& context);

protected:
    const QList<Field>& addedFields() const override;

private:
    bool m_scheduled = false;
    bool m_running = false;
    qint32 m_subtype = 0;
    QString m_remoteID;
    QString m_sourceID;
    qint64 m_failureCount = 0;
};
