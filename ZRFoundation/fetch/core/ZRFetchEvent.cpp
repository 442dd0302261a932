/*
 * Stores one fetcher's run record for one object as a ZREvent with four added columns. staticClass
 * describes the entity, and addedFields binds each column name to the member that holds its value.
 * Accessors go through the locked field helpers, while the query and its response live in the
 * inherited details under two keys. awakeFromInsert fills in the values of a new event.
 */
#include "ZRFoundation/fetch/core/ZRFetchEvent.h"

#include "ZRFoundation/model/object/EntitySupport.h"
#include "ZRFoundation/model/object/ZRModelType.h"

namespace {

// The initialiser registers the entity class during static initialisation; the constant itself
// carries no information.
[[maybe_unused]] const bool fetchEventRegistered = zr::model::registerEntityClass<ZRFetchEvent>();

} // namespace

const ZRManagedObjectClass& ZRFetchEvent::staticClass()
{
    static const ZRManagedObjectClass fetchEventClass(zr::model::entityClassDescription<ZRFetchEvent, ZREvent>(
        QStringLiteral("FetchEvent"), ZRModelTypeFetchEvent, QStringLiteral("ZRFetchEventController"), {}, 0));
    return fetchEventClass;
}

const QList<ZREvent::Field>& ZRFetchEvent::addedFields() const
{
    // The table holds member pointers, not values, so one static list serves every instance.
    static const QList<Field> fields{
        {QStringLiteral("subtype"), &ZRFetchEvent::m_subtype},
        {QStringLiteral("fetcher_id"), &ZRFetchEvent::m_fetcherID},
        {QStringLiteral("run_count"), &ZRFetchEvent::m_runCount},
        {QStringLiteral("lastrun_at"), &ZRFetchEvent::m_lastrunAt},
    };
    return fields;
}

void ZRFetchEvent::awakeFromInsert()
{
    // The base class runs first because the creation date read next becomes the first lastrun_at.
    // That date is fetched before m_eventLock is taken, so the getter does not run under the lock.
    ZREvent::awakeFromInsert();
    const QDateTime created = created_at();
    const std::lock_guard lock(m_eventLock);
    m_subtype = 0;
    // Creation counts as the first run, so the first repeat recorded by the controller stores 2.
    m_runCount = 1;
    m_lastrunAt = created;
}

qint32 ZRFetchEvent::subtype() const
{
    return lockedField(m_subtype);
}

void ZRFetchEvent::setSubtype(qint32 subtype)
{
    setLockedField(m_subtype, subtype);
}

QString ZRFetchEvent::fetcher_id() const
{
    return lockedField(m_fetcherID);
}

void ZRFetchEvent::setFetcher_id(const QString& fetcherID)
{
    setLockedField(m_fetcherID, fetcherID);
}

qint64 ZRFetchEvent::run_count() const
{
    return lockedField(m_runCount);
}

void ZRFetchEvent::setRun_count(qint64 count)
{
    setLockedField(m_runCount, count);
}

QDateTime ZRFetchEvent::lastrun_at() const
{
    return lockedField(m_lastrunAt);
}

void ZRFetchEvent::setLastrun_at(const QDateTime& date)
{
    setLockedField(m_lastrunAt, date);
}

QVariant ZRFetchEvent::query() const
{
    return detailForKey(ZRTomelyEventDetailsCachedQueryKey);
}

void ZRFetchEvent::setQuery(const QVariant& query)
{
    setDetailValue(query, ZRTomelyEventDetailsCachedQueryKey);
}

QVariant ZRFetchEvent::queryResponse() const
{
    return detailForKey(ZRTomelyEventDetailsCachedResultsKey);
}

void ZRFetchEvent::setQueryResponse(const QVariant& response)
{
    setDetailValue(response, ZRTomelyEventDetailsCachedResultsKey);
}
