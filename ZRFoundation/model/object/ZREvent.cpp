/*
 * Keeps the columns of an event in member fields and maps column names to them through lists of
 * Field entries. Reads and writes by name find the entry first, then run its read or write
 * function under m_eventLock; the typed accessors use the same lock. The overloads of columnValue
 * and readColumn convert between a member and its column form, and clearFields resets one group of
 * fields on insertion and the other on dehydration.
 */
#include "ZRFoundation/model/object/ZREvent.h"

#include "ZRFoundation/storage/sqlite/ZRSQLiteValues.h"

namespace {

const QString detailsKey = QStringLiteral("details");

bool eventIsNullValue(const QVariant& value)
{
    // A variant holding a null QString is valid and of text type, so it does not count as null
    // here.
    return !value.isValid() || value.metaType().id() == QMetaType::Nullptr;
}

} // namespace

const ZRManagedObjectClass& ZREvent::staticClass()
{
    static const ZRManagedObjectClass eventClass([] {
        ZRManagedObjectClass::Description d;
        d.className = QStringLiteral("ZREvent");
        d.entityName = QString();
        d.modelType = 99;
        d.superclass = &ZRManagedObject::staticClass();
        return d;
    }());
    return eventClass;
}

qint64 ZREvent::type() const
{
    return lockedField(m_type);
}

void ZREvent::setType(qint64 type)
{
    setLockedField(m_type, type);
}

QString ZREvent::device_id() const
{
    return lockedField(m_deviceID);
}

void ZREvent::setDevice_id(const QString& deviceID)
{
    setLockedField(m_deviceID, deviceID);
}

std::optional<QVariantMap> ZREvent::details() const
{
    return lockedField(m_details);
}

void ZREvent::setDetails(const std::optional<QVariantMap>& details)
{
    setLockedField(m_details, details);
}

QVariant ZREvent::detailForKey(const QString& key) const
{
    // Goes through value() and not m_details, which is empty while a dehydrated event has not been
    // read again.
    const QVariant value = this->value(detailsKey).toMap().value(key);
    return eventIsNullValue(value) ? QVariant() : value;
}

void ZREvent::setDetailValue(const QVariant& value, const QString& key)
{
    if (eventIsNullValue(value)) {
        // Removing a key that holds nothing must not make the event dirty.
        if (!detailForKey(key).isValid())
            return;
        const std::lock_guard lock(m_eventLock);
        if (m_details)
            m_details->remove(key);
    } else {
        // Loads the event first, so a stored event's details are not replaced.
        const QVariant current = this->value(detailsKey);
        // Taken only after value() has returned: fieldValueForKey locks this same mutex, which is
        // not recursive. Another thread may have set the details in between, so m_details is
        // tested again under the lock and the value read earlier is used only if there are still
        // none.
        const std::lock_guard lock(m_eventLock);
        if (!m_details)
            m_details = current.isValid() ? current.toMap() : QVariantMap();
        m_details->insert(key, value);
    }
    // Both locks above have ended with their blocks, so setDirty runs without the event lock.
    setDirty(true);
}

int ZREvent::compare(const ZREvent& other) const
{
    const QDateTime mine = created_at();
    const QDateTime others = other.created_at();
    if (mine < others)
        return -1;
    return others < mine ? 1 : 0;
}

const QList<ZREvent::Field>& ZREvent::addedFields() const
{
    static const QList<Field> none;
    return none;
}

const QList<ZREvent::Field>& ZREvent::eventFields()
{
    static const QList<Field> fields{
        {QStringLiteral("type"), &ZREvent::m_type},
        {QStringLiteral("device_id"), &ZREvent::m_deviceID},
        {detailsKey, &ZREvent::m_details},
    };
    return fields;
}

const ZREvent::Field* ZREvent::fieldForKey(const QString& key) const
{
    // ZREvent's own columns are searched first, so an added field with the key "type" would never
    // be reached. The result points into one of these lists, so the list an override of
    // addedFields returns has to outlive the call.
    for (const QList<Field>* fields : {&eventFields(), &addedFields()}) {
        for (const Field& field : *fields) {
            if (field.key == key)
                return &field;
        }
    }
    return nullptr;
}

void ZREvent::clearFields(bool numbers)
{
    // addedFields is called with the event lock held, so an override must not take that lock.
    for (const QList<Field>* fields : {&eventFields(), &addedFields()}) {
        for (const Field& field : *fields) {
            if (field.isNumber == numbers)
                field.clear(*this);
        }
    }
}

void ZREvent::awakeFromInsert()
{
    ZRManagedObject::awakeFromInsert();
    const std::lock_guard lock(m_eventLock);
    clearFields(true);
}

void ZREvent::didDehydrate()
{
    ZRManagedObject::didDehydrate();
    const std::lock_guard lock(m_eventLock);
    // An event with type 3 and device_id "a" keeps the 3 and loses the "a".
    clearFields(false);
}

std::optional<QVariant> ZREvent::fieldValueForKey(const QString& key) const
{
    const Field* field = fieldForKey(key);
    // No value at all means the key is not an event column; an invalid QVariant inside the
    // optional means the column exists but is empty.
    if (!field)
        return std::nullopt;
    const std::lock_guard lock(m_eventLock);
    return field->read(*this);
}

bool ZREvent::setFieldValueForKey(const QVariant& value, const QString& key)
{
    const Field* field = fieldForKey(key);
    if (!field)
        return false;
    const std::lock_guard lock(m_eventLock);
    field->write(*this, value);
    return true;
}

QVariant ZREvent::columnValue(bool flag)
{
    return QVariant(flag);
}

QVariant ZREvent::columnValue(qint32 number)
{
    return QVariant(number);
}

QVariant ZREvent::columnValue(qint64 number)
{
    return QVariant(number);
}

QVariant ZREvent::columnValue(const QString& text)
{
    return text.isNull() ? QVariant() : QVariant(text);
}

QVariant ZREvent::columnValue(const QDateTime& date)
{
    return date.isValid() ? QVariant(date) : QVariant();
}

QVariant ZREvent::columnValue(const std::optional<QVariantMap>& dictionary)
{
    // An empty dictionary is still a value; only missing details give an invalid variant.
    return dictionary ? QVariant(*dictionary) : QVariant();
}

void ZREvent::readColumn(bool& flag, const QVariant& value)
{
    flag = value.toBool();
}

void ZREvent::readColumn(qint32& number, const QVariant& value)
{
    number = value.toInt();
}

void ZREvent::readColumn(qint64& number, const QVariant& value)
{
    number = value.toLongLong();
}

void ZREvent::readColumn(QString& text, const QVariant& value)
{
    text = eventIsNullValue(value) ? QString() : value.toString();
}

void ZREvent::readColumn(QDateTime& date, const QVariant& value)
{
    // The type decides, not convertibility: a number such as 86400 becomes 2 January 1970 UTC,
    // while a date written as text ends as an invalid date.
    const int type = value.metaType().id();
    if (type == QMetaType::QDateTime)
        date = value.toDateTime();
    else if (type == QMetaType::Double || type == QMetaType::LongLong || type == QMetaType::Int)
        // A row may hold the date as seconds since 1970.
        date = zr::storage::dateFromTimeInterval(value.toDouble());
    else
        date = QDateTime();
}

void ZREvent::readColumn(std::optional<QVariantMap>& dictionary, const QVariant& value)
{
    // Only a null value gives no details. A value of another type that is not a map converts to an
    // empty map, so the details then exist but hold nothing.
    if (eventIsNullValue(value))
        dictionary.reset();
    else
        dictionary = value.toMap();
}
