#pragma once

#include "ZRFoundation/model/ZRManagedObject.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <mutex>
#include <optional>

// The abstract base of the entities that record events rather than library
// content: queue events (persisted background work), sync events (outside
// identifiers of library objects) and usage events. Every column is a field of
// the event classes, and every column is written on each save.
class ZREvent : public ZRManagedObject {
public:
    // Abstract: no table, no instances of its own.
    static const ZRManagedObjectClass& staticClass();
    const ZRManagedObjectClass& objectClass() const override { return staticClass(); }

    // The kind of event; 0 when inserted.
    qint64 type() const;
    void setType(qint64 type);
    // What the event belongs to (an object's uuid or a device).
    QString device_id() const;
    void setDevice_id(const QString& deviceID);
    // Free-form parameters; none until a detail is set.
    std::optional<QVariantMap> details() const;
    void setDetails(const std::optional<QVariantMap>& details);

    // The detail under the key (the event is loaded first); invalid for none.
    QVariant detailForKey(const QString& key) const;
    // With a value: stores it (making the details when there are none). Without:
    // removes the key, or changes nothing when it holds no value. Then marks the
    // event dirty (unless nothing changed).
    void setDetailValue(const QVariant& value, const QString& key);

    // The order of the creation dates, earlier first: negative, 0 or positive.
    int compare(const ZREvent& other) const;

protected:
    void awakeFromInsert() override;
    // Forgets the device and the details; the next load reads them again.
    void didDehydrate() override;
    std::optional<QVariant> fieldValueForKey(const QString& key) const override;
    bool setFieldValueForKey(const QVariant& value, const QString& key) override;
    bool isDynamicProperty(const QString&) const override { return false; }

    // Guards the fields of the event classes.
    mutable std::mutex m_eventLock;

private:
    qint64 m_type = 0;
    QString m_deviceID;
    std::optional<QVariantMap> m_details;
};
