/*
 * Connects queue events to the object model and gives access to their values. Registration and the
 * class description make the entity known, addedFields() ties column names to members, and the
 * accessors go through lockedField and setLockedField instead of touching the members directly.
 * The operation's type and context have no member of their own and are kept as details.
 */
#include "ZRFoundation/model/object/ZRQueueEvent.h"

#include "ZRFoundation/model/object/EntitySupport.h"
#include "ZRFoundation/model/object/ZRModelType.h"

namespace {

// Initialized for the side effect of registering the class; nothing reads the flag, hence
// maybe_unused.
[[maybe_unused]] const bool registered = zr::model::registerEntityClass<ZRQueueEvent>();

} // namespace

const ZRManagedObjectClass& ZRQueueEvent::staticClass()
{
    // A function-local static is built on the first call, so it is ready even when another file's
    // static initialization asks for it.
    static const ZRManagedObjectClass queueEventClass(zr::model::entityClassDescription<ZRQueueEvent, ZREvent>(
        QStringLiteral("QueueEvent"), ZRModelTypeQueueEvent, QStringLiteral("ZRQueueController"), {}, 0));
    return queueEventClass;
}

const QList<ZREvent::Field>& ZRQueueEvent::addedFields() const
{
    // The list holds member pointers, not values, so a single static list serves all instances.
    static const QList<Field> fields{
        {QStringLiteral("scheduled"), &ZRQueueEvent::m_scheduled},
        {QStringLiteral("running"), &ZRQueueEvent::m_running},
        {QStringLiteral("subtype"), &ZRQueueEvent::m_subtype},
        {QStringLiteral("remote_id"), &ZRQueueEvent::m_remoteID},
        {QStringLiteral("source_id"), &ZRQueueEvent::m_sourceID},
        {QStringLiteral("failure_count"), &ZRQueueEvent::m_failureCount},
    };
    return fields;
}

bool ZRQueueEvent::scheduled() const
{
    return lockedField(m_scheduled);
}

void ZRQueueEvent::setScheduled(bool scheduled)
{
    setLockedField(m_scheduled, scheduled);
}

bool ZRQueueEvent::running() const
{
    return lockedField(m_running);
}

void ZRQueueEvent::setRunning(bool running)
{
    setLockedField(m_running, running);
}

qint32 ZRQueueEvent::subtype() const
{
    return lockedField(m_subtype);
}

void ZRQueueEvent::setSubtype(qint32 subtype)
{
    setLockedField(m_subtype, subtype);
}

QString ZRQueueEvent::remote_id() const
{
    return lockedField(m_remoteID);
}

void ZRQueueEvent::setRemote_id(const QString& remoteID)
{
    setLockedField(m_remoteID, remoteID);
}

QString ZRQueueEvent::source_id() const
{
    return lockedField(m_sourceID);
}

void ZRQueueEvent::setSource_id(const QString& sourceID)
{
    setLockedField(m_sourceID, sourceID);
}

qint64 ZRQueueEvent::failure_count() const
{
    return lockedField(m_failureCount);
}

void ZRQueueEvent::setFailure_count(qint64 count)
{
    setLockedField(m_failureCount, count);
}

qint64 ZRQueueEvent::operationType() const
{
    // toLongLong() gives 0 for an invalid or non-numeric variant, so a missing type can't be told
    // from a stored 0.
    return detailForKey(ZRTomelyOperationTypeKey).toLongLong();
}

void ZRQueueEvent::setOperationType(qint64 type)
{
    setDetailValue(type, ZRTomelyOperationTypeKey);
}

QString ZRQueueEvent::operationContext() const
{
    return detailForKey(ZRTomelyOperationSourceKey).toString();
}

void ZRQueueEvent::setOperationContext(const QString& context)
{
    // An invalid QVariant stands for removal, so no empty text is kept under the key.
    setDetailValue(context.isEmpty() ? QVariant() : QVariant(context), ZRTomelyOperationSourceKey);
}
