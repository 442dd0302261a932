#pragma once

#include "ZRFoundation/model/object/ZRManagedObject.h"
#include "platform/core/ZRLocked.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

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
    // One column that an event class keeps in a member field: a flag, a
    // number, a text, a date or the details. Flags and numbers start at 0 on
    // insertion and keep their values on dehydration; the others are forgotten
    // on dehydration and read again from the row. An absent column reads as a
    // null text, an invalid date or no details.
    class Field {
    public:
        template <class Event, typename T> Field(QString key, T Event::*member);

        QString key;
        // A flag or a number.
        bool isNumber = false;
        std::function<QVariant(const ZREvent&)> read;
        std::function<void(ZREvent&, const QVariant&)> write;
        // Back to 0, false, a null text, an invalid date or no details.
        std::function<void(ZREvent&)> clear;
    };

    // The columns an event class adds to those of ZREvent (type, device_id
    // and details); the same list on every call.
    virtual const QList<Field>& addedFields() const;

    // Sets every flag and number to 0.
    void awakeFromInsert() override;
    // Forgets every text, date and the details; the next load reads them again.
    void didDehydrate() override;
    std::optional<QVariant> fieldValueForKey(const QString& key) const override;
    bool setFieldValueForKey(const QVariant& value, const QString& key) override;
    bool isDynamicProperty(const QString&) const override { return false; }

    // A member field read or written under the event lock.
    template <typename T> T lockedField(const T& field) const { return zr::lockedValue(m_eventLock, field); }
    template <typename T> void setLockedField(T& field, const std::type_identity_t<T>& value)
    {
        zr::setLockedValue(m_eventLock, field, value);
    }

    // Guards the fields of the event classes.
    mutable std::mutex m_eventLock;

private:
    // The column forms of the member fields, and their reading back from a row.
    static QVariant columnValue(bool flag);
    static QVariant columnValue(qint32 number);
    static QVariant columnValue(qint64 number);
    static QVariant columnValue(const QString& text);
    static QVariant columnValue(const QDateTime& date);
    static QVariant columnValue(const std::optional<QVariantMap>& dictionary);
    static void readColumn(bool& flag, const QVariant& value);
    static void readColumn(qint32& number, const QVariant& value);
    static void readColumn(qint64& number, const QVariant& value);
    static void readColumn(QString& text, const QVariant& value);
    static void readColumn(QDateTime& date, const QVariant& value);
    static void readColumn(std::optional<QVariantMap>& dictionary, const QVariant& value);

    // ZREvent's own columns.
    static const QList<Field>& eventFields();
    // Of ZREvent's columns and the added ones; null for no such column.
    const Field* fieldForKey(const QString& key) const;
    // Clears every flag and number, or every other field; the caller holds the
    // event lock.
    void clearFields(bool numbers);

    qint64 m_type = 0;
    QString m_deviceID;
    std::optional<QVariantMap> m_details;
};

template <class Event, typename T>
ZREvent::Field::Field(QString key, T Event::*member)
    : key(std::move(key))
    , isNumber(std::is_arithmetic_v<T>)
    , read([member](const ZREvent& event) { return columnValue(static_cast<const Event&>(event).*member); })
    , write([member](ZREvent& event, const QVariant& value) { readColumn(static_cast<Event&>(event).*member, value); })
    , clear([member](ZREvent& event) { static_cast<Event&>(event).*member = T(); })
{ }
