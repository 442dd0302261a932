/*
 * Connects usage events to the object model: a static initializer registers the class,
 * staticClass() describes it as a child of ZREvent, and addedFields() pairs the four added columns
 * with the members behind the accessors.
 */
#include "ZRFoundation/model/object/ZRUsageEvent.h"

#include "ZRFoundation/model/object/EntitySupport.h"
#include "ZRFoundation/model/object/ZRModelType.h"

namespace {

// Exists for the call's side effect; the value itself is not read.
[[maybe_unused]] const bool usageEventRegistered = zr::model::registerEntityClass<ZRUsageEvent>();

} // namespace

const ZRManagedObjectClass& ZRUsageEvent::staticClass()
{
    // Built once, on the first call, and shared by reference afterwards.
    static const ZRManagedObjectClass usageEventClass(zr::model::entityClassDescription<ZRUsageEvent, ZREvent>(
        QStringLiteral("UsageEvent"), ZRModelTypeUsageEvent, QString(), {}, 0));
    return usageEventClass;
}

const QList<ZREvent::Field>& ZRUsageEvent::addedFields() const
{
    // Column name and member must stay paired: renaming a member is harmless, while changing a
    // string changes the column name.
    static const QList<Field> fields{
        {QStringLiteral("subtype"), &ZRUsageEvent::m_subtype},
        {QStringLiteral("count"), &ZRUsageEvent::m_count},
        {QStringLiteral("duration"), &ZRUsageEvent::m_duration},
        {QStringLiteral("ended_at"), &ZRUsageEvent::m_endedAt},
    };
    return fields;
}

qint32 ZRUsageEvent::subtype() const
{
    return lockedField(m_subtype);
}

void ZRUsageEvent::setSubtype(qint32 subtype)
{
    setLockedField(m_subtype, subtype);
}

qint64 ZRUsageEvent::count() const
{
    return lockedField(m_count);
}

void ZRUsageEvent::setCount(qint64 count)
{
    setLockedField(m_count, count);
}

qint64 ZRUsageEvent::duration() const
{
    return lockedField(m_duration);
}

void ZRUsageEvent::setDuration(qint64 duration)
{
    setLockedField(m_duration, duration);
}

QDateTime ZRUsageEvent::ended_at() const
{
    return lockedField(m_endedAt);
}

void ZRUsageEvent::setEnded_at(const QDateTime& date)
{
    setLockedField(m_endedAt, date);
}
