/*
 * Describes the "UsageEvent" entity and holds its subtype, count, duration and end date. Typed
 * accessors and access by column name share the same members under m_eventLock, and other keys are
 * left to ZREvent. The end date is the one column with a conversion of its own, since it can
 * arrive as a date or as a number.
 */
#include "ZRFoundation/model/ZRUsageEvent.h"

#include "ZRFoundation/storage/ZRSQLiteValues.h"

namespace {

const QString subtypeKey = QStringLiteral("subtype");
const QString countKey = QStringLiteral("count");
const QString durationKey = QStringLiteral("duration");
const QString endedAtKey = QStringLiteral("ended_at");

// Registers the class during static initialisation; the constant itself carries no information.
const bool registered = [] {
    ZRManagedObjectClass::registerClass(ZRUsageEvent::staticClass());
    return true;
}();

} // namespace

const ZRManagedObjectClass& ZRUsageEvent::staticClass()
{
    // Unlike the queue and sync events, this description names no managedObjectsController, which
    // stays at its default.
    static const ZRManagedObjectClass usageEventClass([] {
        ZRManagedObjectClass::Description d;
        d.className = QStringLiteral("ZRUsageEvent");
        d.entityName = QStringLiteral("UsageEvent");
        d.modelType = 42;
        d.superclass = &ZREvent::staticClass();
        d.factory = [] { return std::make_shared<ZRUsageEvent>(); };
        return d;
    }());
    return usageEventClass;
}

qint32 ZRUsageEvent::subtype() const
{
    const std::lock_guard lock(m_eventLock);
    return m_subtype;
}

void ZRUsageEvent::setSubtype(qint32 subtype)
{
    const std::lock_guard lock(m_eventLock);
    m_subtype = subtype;
}

qint64 ZRUsageEvent::count() const
{
    const std::lock_guard lock(m_eventLock);
    return m_count;
}

void ZRUsageEvent::setCount(qint64 count)
{
    const std::lock_guard lock(m_eventLock);
    m_count = count;
}

qint64 ZRUsageEvent::duration() const
{
    const std::lock_guard lock(m_eventLock);
    return m_duration;
}

void ZRUsageEvent::setDuration(qint64 duration)
{
    const std::lock_guard lock(m_eventLock);
    m_duration = duration;
}

QDateTime ZRUsageEvent::ended_at() const
{
    const std::lock_guard lock(m_eventLock);
    return m_endedAt;
}

void ZRUsageEvent::setEnded_at(const QDateTime& date)
{
    const std::lock_guard lock(m_eventLock);
    m_endedAt = date;
}

// The numbers start at 0 after the base class has done its part. The end date is left alone, and a
// default-constructed one is invalid, which stands for "not ended yet" as a null column.
void ZRUsageEvent::awakeFromInsert()
{
    ZREvent::awakeFromInsert();
    const std::lock_guard lock(m_eventLock);
    m_subtype = 0;
    m_count = 0;
    m_duration = 0;
}

void ZRUsageEvent::didDehydrate()
{
    ZREvent::didDehydrate();
    // The setter takes the lock itself. The invalid date makes "ended_at" read as null, while
    // subtype, count and duration keep their values.
    setEnded_at(QDateTime());
}

std::optional<QVariant> ZRUsageEvent::fieldValueForKey(const QString& key) const
{
    {
        const std::lock_guard lock(m_eventLock);
        if (key == subtypeKey)
            return QVariant(m_subtype);
        if (key == countKey)
            return QVariant(m_count);
        if (key == durationKey)
            return QVariant(m_duration);
        // An invalid date is reported as a null value, so no meaningless date reaches the caller.
        if (key == endedAtKey)
            return m_endedAt.isValid() ? QVariant(m_endedAt) : QVariant();
    }
    return ZREvent::fieldValueForKey(key);
}

// True when the key belongs to a column here, even if the value did not convert; a count that is
// no number is stored as 0.
bool ZRUsageEvent::setFieldValueForKey(const QVariant& value, const QString& key)
{
    {
        const std::lock_guard lock(m_eventLock);
        if (key == subtypeKey) {
            m_subtype = value.toInt();
            return true;
        }
        if (key == countKey) {
            m_count = value.toLongLong();
            return true;
        }
        if (key == durationKey) {
            m_duration = value.toLongLong();
            return true;
        }
        if (key == endedAtKey) {
            // The exact type of the value decides, not whether it could convert. A LongLong 86400
            // gives the moment one day after the start of 1970; a text, even one that spells a
            // date, and a null value both clear the end date.
            const int type = value.metaType().id();
            if (type == QMetaType::QDateTime)
                m_endedAt = value.toDateTime();
            else if (type == QMetaType::Double || type == QMetaType::LongLong || type == QMetaType::Int)
                // A row may hold the date as seconds since 1970.
                m_endedAt = zr::storage::dateFromTimeInterval(value.toDouble());
            else
                m_endedAt = QDateTime();
            return true;
        }
    }
    return ZREvent::setFieldValueForKey(value, key);
}
