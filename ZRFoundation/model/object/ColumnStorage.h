#pragma once

#include "ZRFoundation/model/object/ZRManagedObject.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

// Typed access to the columns a stored object keeps in its property
// dictionary. Reads load the row first when the object is not hydrated (a
// dehydrated object would otherwise answer nothing); an absent column or an
// explicit empty value reads as 0, NO, a null text or an invalid date. Writes
// go through setValueOfProperty: an equal value changes nothing, a number
// equal to zero removes the key, and any other change registers the column
// and marks the object dirty.
namespace zr::model {

// How a column is kept: numbers by the width their getter answers, or any
// other value as it is.
enum class ColumnType {
    Object,
    Boolean,
    Int32, // also the one-byte flags, which travel as 32-bit integers
    Int64,
    UInt64,
    Float,
    Double,
};

// The column's stored value, loading the row first.
QVariant storedColumn(const ZRManagedObject& object, const QString& key);

QString textColumn(const ZRManagedObject& object, const QString& key);
QDateTime dateColumn(const ZRManagedObject& object, const QString& key);
bool boolColumn(const ZRManagedObject& object, const QString& key);
qint32 int32Column(const ZRManagedObject& object, const QString& key);
qint64 int64Column(const ZRManagedObject& object, const QString& key);
quint64 uint64Column(const ZRManagedObject& object, const QString& key);
float floatColumn(const ZRManagedObject& object, const QString& key);
double doubleColumn(const ZRManagedObject& object, const QString& key);

// Each answers whether the value was written (NO when it was equal).
bool setObjectColumn(ZRManagedObject& object, const QString& key, const QVariant& value);
// A null text writes no value; an empty text is a value.
bool setTextColumn(ZRManagedObject& object, const QString& key, const QString& value);
// An invalid date writes no value.
bool setDateColumn(ZRManagedObject& object, const QString& key, const QDateTime& value);
bool setBoolColumn(ZRManagedObject& object, const QString& key, bool value);
bool setInt32Column(ZRManagedObject& object, const QString& key, qint32 value);
bool setInt64Column(ZRManagedObject& object, const QString& key, qint64 value);
bool setUInt64Column(ZRManagedObject& object, const QString& key, quint64 value);
bool setFloatColumn(ZRManagedObject& object, const QString& key, float value);
bool setDoubleColumn(ZRManagedObject& object, const QString& key, double value);

// The stored value as its type's getter answers it, boxed: the number 0 for
// an absent number column, the stored value itself for an object column.
QVariant boxedColumn(ColumnType type, const QVariant& stored);

} // namespace zr::model
