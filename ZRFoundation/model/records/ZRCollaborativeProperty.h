/*
 * Declares a record whose columns live in member fields guarded by the base's field lock. Each
 * accessor holds that lock for its one field, so two reads in a row may straddle another thread's
 * write. The same members are reached by column name through fields(), and awakeFromInsert gives a
 * new record its defaults.
 */
#pragma once

#include "ZRFoundation/model/records/ZRFieldRecord.h"

#include <QString>

// A keyed value attached to an object, with a counter and a weight (table
// "CollaborativeProperty"). It has no controller of its own.
class ZRCollaborativeProperty : public ZRFieldRecord {
public:
    ZRCollaborativeProperty();

    static const ZRManagedObjectClass& staticClass();
    const ZRManagedObjectClass& objectClass() const override;
    QString entityDisplayName() const override;
    QString entityDisplayPluralName() const override;

    qint32 type() const { return lockedField(m_type); }
    void setType(qint32 type) { setLockedField(m_type, type); }
    QString display_value() const { return lockedField(m_displayValue); }
    void setDisplay_value(const QString& text) { setLockedField(m_displayValue, text); }
    QString property_key() const { return lockedField(m_propertyKey); }
    void setProperty_key(const QString& key) { setLockedField(m_propertyKey, key); }
    QString property_name() const { return lockedField(m_propertyName); }
    void setProperty_name(const QString& name) { setLockedField(m_propertyName, name); }
    // Reads the column "value". A member named value here would hide the inherited value(key).
    QString propertyValue() const { return lockedField(m_value); }
    void setPropertyValue(const QString& value) { setLockedField(m_value, value); }
    quint64 counter() const { return lockedField(m_counter); }
    void setCounter(quint64 counter) { setLockedField(m_counter, counter); }
    double weight() const { return lockedField(m_weight); }
    void setWeight(double weight) { setLockedField(m_weight, weight); }
    QString object_id() const { return lockedField(m_objectID); }
    void setObject_id(const QString& objectID) { setLockedField(m_objectID, objectID); }

protected:
    // Type 0, counter 0, weight 1.0.
    void awakeFromInsert() override;
    QList<Field> fields() override;

private:
    qint32 m_type = 0;
    // A null text means that the column has no value; the base answers it as an invalid QVariant,
    // but a present empty text as a valid one.
    QString m_displayValue;
    QString m_propertyKey;
    QString m_propertyName;
    QString m_value;
    quint64 m_counter = 0;
    // A null written by key stores 0.0, not this starting value.
    double m_weight = 1.0;
    QString m_objectID;
};
