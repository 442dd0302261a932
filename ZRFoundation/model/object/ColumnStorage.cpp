/*
 * Converts between the loosely typed values in an object's property dictionary and the C++ types
 * that entity getters and setters use. Every getter goes through storedColumn, which loads the row
 * first, and then converts the variant. Every setter wraps its argument in a variant and passes it
 * to setValueOfProperty, whose answer it returns. boxedColumn applies the same number conversions
 * to a value the caller already holds and touches no object.
 */
#include "ZRFoundation/model/object/ColumnStorage.h"

#include "ZRFoundation/storage/sqlite/ZRSQLiteValues.h"

namespace zr::model {

namespace {

bool isNumber(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

} // namespace

QVariant storedColumn(const ZRManagedObject& object, const QString& key)
{
    // Reading can load the row, so even a const object may change here; the cast allows that.
    if (!object.hydrated())
        const_cast<ZRManagedObject&>(object).hydrate();
    return object.valueOfProperty(key);
}

QString textColumn(const ZRManagedObject& object, const QString& key)
{
    const QVariant value = storedColumn(object, key);
    // Other types are turned into text, so a stored number 12 reads as "12". An absent column
    // gives a null text, not an empty one.
    return value.isValid() ? value.toString() : QString();
}

QDateTime dateColumn(const ZRManagedObject& object, const QString& key)
{
    const QVariant value = storedColumn(object, key);
    // The type is tested first because a number must be read as a time interval; anything else,
    // such as a text, gives an invalid date.
    if (value.metaType().id() == QMetaType::QDateTime)
        return value.toDateTime();
    // A row written by another writer may hold the seconds themselves.
    if (isNumber(value))
        return zr::storage::dateFromTimeInterval(value.toDouble());
    return {};
}

bool boolColumn(const ZRManagedObject& object, const QString& key)
{
    return storedColumn(object, key).toBool();
}

qint32 int32Column(const ZRManagedObject& object, const QString& key)
{
    // The 32-bit value of a wider stored number, as a cast would give it.
    return qint32(storedColumn(object, key).toLongLong());
}

qint64 int64Column(const ZRManagedObject& object, const QString& key)
{
    return storedColumn(object, key).toLongLong();
}

quint64 uint64Column(const ZRManagedObject& object, const QString& key)
{
    return storedColumn(object, key).toULongLong();
}

float floatColumn(const ZRManagedObject& object, const QString& key)
{
    return storedColumn(object, key).toFloat();
}

double doubleColumn(const ZRManagedObject& object, const QString& key)
{
    return storedColumn(object, key).toDouble();
}

bool setObjectColumn(ZRManagedObject& object, const QString& key, const QVariant& value)
{
    // The object takes the value first and the key second, the reverse of the order used by the
    // functions here.
    return object.setValueOfProperty(value, key);
}

bool setTextColumn(ZRManagedObject& object, const QString& key, const QString& value)
{
    return object.setValueOfProperty(value.isNull() ? QVariant() : QVariant(value), key);
}

bool setDateColumn(ZRManagedObject& object, const QString& key, const QDateTime& value)
{
    return object.setValueOfProperty(value.isValid() ? QVariant(value) : QVariant(), key);
}

bool setBoolColumn(ZRManagedObject& object, const QString& key, bool value)
{
    // A flag is kept as the 32-bit number 1 or 0, not as a bool, and boxedColumn gives it in the
    // same form.
    return object.setValueOfProperty(QVariant(qint32(value ? 1 : 0)), key);
}

bool setInt32Column(ZRManagedObject& object, const QString& key, qint32 value)
{
    return object.setValueOfProperty(QVariant(value), key);
}

bool setInt64Column(ZRManagedObject& object, const QString& key, qint64 value)
{
    return object.setValueOfProperty(QVariant(value), key);
}

bool setUInt64Column(ZRManagedObject& object, const QString& key, quint64 value)
{
    return object.setValueOfProperty(QVariant(value), key);
}

bool setFloatColumn(ZRManagedObject& object, const QString& key, float value)
{
    return object.setValueOfProperty(QVariant(value), key);
}

bool setDoubleColumn(ZRManagedObject& object, const QString& key, double value)
{
    return object.setValueOfProperty(QVariant(value), key);
}

// An invalid variant converts to zero, so absent number columns need no case of their own.
QVariant boxedColumn(ColumnType type, const QVariant& stored)
{
    switch (type) {
    case ColumnType::Object:
        return stored;
    case ColumnType::Boolean:
        return QVariant(qint32(stored.toBool() ? 1 : 0));
    case ColumnType::Int32:
        return QVariant(qint32(stored.toLongLong()));
    case ColumnType::Int64:
        return QVariant(stored.toLongLong());
    case ColumnType::UInt64:
        return QVariant(stored.toULongLong());
    case ColumnType::Float:
        // The value is narrowed to float before it is widened, so it equals what floatColumn
        // answers: a stored 0.1 comes out as about 0.100000001, not as the double 0.1.
        return QVariant(double(stored.toFloat()));
    case ColumnType::Double:
        return QVariant(stored.toDouble());
    }
    // Reached only for a value outside the enumerators, since each of them returns above.
    return stored;
}

} // namespace zr::model
