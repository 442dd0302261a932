/*
 * Adds a count, a duration and an end time to the common event, with stored values reached through
 * accessors and listed by addedFields().
 */
#pragma once

#include "ZRFoundation/model/object/ZREvent.h"

#include <QDateTime>

// One counted or timed use of something (a row of "UsageEvent").
class ZRUsageEvent : public ZREvent {
public:
    static const ZRManagedObjectClass& staticClass();
    const ZRManagedObjectClass& objectClass() const override { return staticClass(); }

    qint32 subtype() const;
    void setSubtype(qint32 subtype);
    qint64 count() const;
    void setCount(qint64 count);
    qint64 duration() const;
    void setDuration(qint64 duration);
    QDateTime ended_at() const;
    void setEnded_at(const QDateTime& date);

protected:
    const QList<Field>& addedFields() const override;

private:
    // Integers have no default value of their own, so they start at 0; the date starts out
    // invalid.
    qint32 m_subtype = 0;
    qint64 m_count = 0;
    qint64 m_duration = 0;
    QDateTime m_endedAt;
};
