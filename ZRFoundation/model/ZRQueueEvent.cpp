/*
 * Describes the "QueueEvent" entity to the object store and gives access to its columns in two
 * ways: typed accessors, and fieldValueForKey with setFieldValueForKey for access by column name.
 * Both ways reach the same members under m_eventLock, so a value set by key is what the accessor
 * returns next. Keys that match no column here go on to ZREvent. The operation type and context
 * have no member of their own: they are kept among the event's details, through detailForKey and
 * setDetailValue.
 */
#include "ZRFoundation/model/ZRQueueEvent.h"

namespace {

const QString scheduledKey = QStringLiteral("scheduled");
const QString runningKey = QStringLiteral("running");
const QString subtypeKey = QStringLiteral("subtype");
const QString remoteIDKey = QStringLiteral("remote_id");
const QString sourceIDKey = QStringLiteral("source_id");
const QString failureCountKey = QStringLiteral("failure_count");

// True for a default-constructed QVariant and for one holding nullptr, the two forms of "no value"
// told apart from an empty text.
bool isNullValue(const QVariant& value)
{
    return !value.isValid() || value.metaType().id() == QMetaType::Nullptr;
}

// Runs during static initialisation, for the side effect of registering the class. Calling
// staticClass() builds the description on the spot, so it is ready whatever the order of
// initialisation between source files.
const bool registered = [] {
    ZRManagedObjectClass::registerClass(ZRQueueEvent::staticClass());
    return true;
}();

} // namespace

const ZRManagedObjectClass& ZRQueueEvent::staticClass()
{
    // A function-local static is built once, on the first call, even when several threads arrive
    // together. Building it also builds the ZREvent description, whose address is kept as the
    // superclass.
    static const ZRManagedObjectClass queueEventClass([] {
        ZRManagedObjectClass::Description d;
        d.className = QStringLiteral("ZRQueueEvent");
        d.entityName = QStringLiteral("QueueEvent");
        d.modelType = 40;
        d.superclass = &ZREvent::staticClass();
        d.factory = [] { return std::make_shared<ZRQueueEvent>(); };
        d.managedObjectsController = QStringLiteral("ZRQueueController");
        return d;
    }());
    return queueEventClass;
}

bool ZRQueueEvent::scheduled() const
{
    const std::lock_guard lock(m_eventLock);
    return m_scheduled;
}

void ZRQueueEvent::setScheduled(bool scheduled)
{
    const std::lock_guard lock(m_eventLock);
    m_scheduled = scheduled;
}

bool ZRQueueEvent::running() const
{
    const std::lock_guard lock(m_eventLock);
    return m_running;
}

void ZRQueueEvent::setRunning(bool running)
{
    const std::lock_guard lock(m_eventLock);
    m_running = running;
}

qint32 ZRQueueEvent::subtype() const
{
    const std::lock_guard lock(m_eventLock);
    return m_subtype;
}

void ZRQueueEvent::setSubtype(qint32 subtype)
{
    const std::lock_guard lock(m_eventLock);
    m_subtype = subtype;
}

QString ZRQueueEvent::remote_id() const
{
    const std::lock_guard lock(m_eventLock);
    return m_remoteID;
}

void ZRQueueEvent::setRemote_id(const QString& remoteID)
{
    const std::lock_guard lock(m_eventLock);
    m_remoteID = remoteID;
}

QString ZRQueueEvent::source_id() const
{
    const std::lock_guard lock(m_eventLock);
    return m_sourceID;
}

void ZRQueueEvent::setSource_id(const QString& sourceID)
{
    const std::lock_guard lock(m_eventLock);
    m_sourceID = sourceID;
}

qint64 ZRQueueEvent::failure_count() const
{
    const std::lock_guard lock(m_eventLock);
    return m_failureCount;
}

void ZRQueueEvent::setFailure_count(qint64 count)
{
    const std::lock_guard lock(m_eventLock);
    m_failureCount = count;
}

// Read from the details on each call. A detail that is absent or no number gives 0, so 0 does not
// tell "unset" from a stored 0.
qint64 ZRQueueEvent::operationType() const
{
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
    // An empty context is passed on as an invalid QVariant, not as an empty text.
    setDetailValue(context.isEmpty() ? QVariant() : QVariant(context), ZRTomelyOperationSourceKey);
}

// The base class runs first and without the lock held here; then the flags and numbers start from
// zero under one lock. The two identifier strings are not touched.
void ZRQueueEvent::awakeFromInsert()
{
    ZREvent::awakeFromInsert();
    const std::lock_guard lock(m_eventLock);
    m_scheduled = false;
    m_running = false;
    m_subtype = 0;
    m_failureCount = 0;
}

// clear() leaves null strings, which fieldValueForKey then reports as missing values. Flags and
// numbers keep what they held.
void ZRQueueEvent::didDehydrate()
{
    ZREvent::didDehydrate();
    const std::lock_guard lock(m_eventLock);
    m_remoteID.clear();
    m_sourceID.clear();
}

// An empty optional means that no class in the chain knows the key; an invalid QVariant inside the
// optional means that the column is known and has no value.
std::optional<QVariant> ZRQueueEvent::fieldValueForKey(const QString& key) const
{
    {
        // The inner block releases the lock before ZREvent is called, so the base class can take
        // m_eventLock itself.
        const std::lock_guard lock(m_eventLock);
        if (key == scheduledKey)
            return QVariant(m_scheduled);
        if (key == runningKey)
            return QVariant(m_running);
        if (key == subtypeKey)
            return QVariant(m_subtype);
        // A null string becomes a null column, while an empty but non-null string is passed on as
        // text.
        if (key == remoteIDKey)
            return m_remoteID.isNull() ? QVariant() : QVariant(m_remoteID);
        if (key == sourceIDKey)
            return m_sourceID.isNull() ? QVariant() : QVariant(m_sourceID);
        if (key == failureCountKey)
            return QVariant(m_failureCount);
    }
    return ZREvent::fieldValueForKey(key);
}

// Returns true once a column here has taken the key, whatever the value was. Values that do not
// convert become false or 0: a null "failure_count" is stored as 0.
bool ZRQueueEvent::setFieldValueForKey(const QVariant& value, const QString& key)
{
    {
        const std::lock_guard lock(m_eventLock);
        if (key == scheduledKey) {
            m_scheduled = value.toBool();
            return true;
        }
        if (key == runningKey) {
            m_running = value.toBool();
            return true;
        }
        if (key == subtypeKey) {
            m_subtype = value.toInt();
            return true;
        }
        if (key == remoteIDKey) {
            m_remoteID = isNullValue(value) ? QString() : value.toString();
            return true;
        }
        if (key == sourceIDKey) {
            m_sourceID = isNullValue(value) ? QString() : value.toString();
            return true;
        }
        if (key == failureCountKey) {
            m_failureCount = value.toLongLong();
            return true;
        }
    }
    return ZREvent::setFieldValueForKey(value, key);
}
