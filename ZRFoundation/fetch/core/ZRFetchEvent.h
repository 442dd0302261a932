#pragma once

#include "ZRFoundation/model/object/ZREvent.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

// The detail keys of a fetch event: the query of the last run and, for
// fetchers that cache, its response.
inline const QString ZRTomelyEventDetailsCachedQueryKey = QStringLiteral("ZR_Tomely_Event_Details_Cached_Query_Key");
inline const QString ZRTomelyEventDetailsCachedResultsKey
    = QStringLiteral("ZR_Tomely_Event_Details_Cached_Results_Key");

// That a fetcher has run for an object (a row of "FetchEvent" in the
// queue-event database): when it ran first (created_at) and last, how often,
// and the query and response of the last run. `type` is the model type of the
// object fetched for and `device_id` its uuid.
class ZRFetchEvent : public ZREvent {
public:
    static const ZRManagedObjectClass& staticClass();
    const ZRManagedObjectClass& objectClass() const override { return staticClass(); }

    // Always 0.
    qint32 subtype() const;
    void setSubtype(qint32 subtype);
    QString fetcher_id() const;
    void setFetcher_id(const QString& fetcherID);
    qint64 run_count() const;
    void setRun_count(qint64 count);
    QDateTime lastrun_at() const;
    void setLastrun_at(const QDateTime& date);

    // The details entries of the last run; invalid when absent. An invalid
    // value removes the entry.
    QVariant query() const;
    void setQuery(const QVariant& query);
    QVariant queryResponse() const;
    void setQueryResponse(const QVariant& response);

protected:
    const QList<Field>& addedFields() const override;
    // A new event has run once, last at its creation.
    void awakeFromInsert() override;

private:
    qint32 m_subtype = 0;
    QString m_fetcherID;
    qint64 m_runCount = 0;
    QDateTime m_lastrunAt;
};
