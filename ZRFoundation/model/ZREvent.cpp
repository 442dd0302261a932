/*
 * Keeps an event's type, device id and details in members guarded by m_eventLock, apart from the
 * base's property dictionary and its lock. fieldValueForKey and setFieldValueForKey map column
 * names to those members, while detailForKey and setDetailValue work on single entries of the
 * details map. Base-class calls are made while m_eventLock is free, so the two locks are not
 * nested here.
 */
#include "ZRFoundation/model/ZREvent.h"

#include <QDateTime>

namespace {

const QString typeKey = QStringLiteral("type");
const QString deviceIDKey = QStringLiteral("device_id");
const QString detailsKey = QStringLiteral("details");

bool isNullValue(const QVariant& value)
{
    // A typed but empty value, such as a QVariant holding a null QString, does not count as null
    // here.
    return !value.isValid() || value.metaType().id() == QMetaType::Nullptr;
}

} // namespace

const ZRManagedObjectClass& ZREvent::staticClass()
{
    // The description has no factory, so makeObject() answers null for this class.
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
    const std::lock_guard lock(m_eventLock);
    return m_type;
}

void ZREvent::setType(qint64 type)
{
    const std::lock_guard lock(m_eventLock);
    m_type = type;
}

QString ZREvent::device_id() const
{
    const std::lock_guard lock(m_eventLock);
    return m_deviceID;
}

void ZREvent::setDevice_id(const QString& deviceID)
{
    const std::lock_guard lock(m_eventLock);
    m_deviceID = deviceID;
}

std::optional<QVariantMap> ZREvent::details() const
{
    const std::lock_guard lock(m_eventLock);
    return m_details;
}

void ZREvent::setDetails(const std::optional<QVariantMap>& details)
{
    const std::lock_guard lock(m_eventLock);
    m_details = details;
}

QVariant ZREvent::detailForKey(const QString& key) const
{
    // A missing or invalid details value becomes an empty map, so the lookup then gives an invalid
    // QVariant.
    const QVariant value = this->value(detailsKey).toMap().value(key);
    return isNullValue(value) ? QVariant() : value;
}

void ZREvent::setDetailValue(const QVariant& value, const QString& key)
{
    if (isNullValue(value)) {
        // Removing a key without a value returns before setDirty, so it causes no needless save.
        if (!detailForKey(key).isValid())
            return;
        const std::lock_guard lock(m_eventLock);
        if (m_details)
            m_details->remove(key);
    } else {
        // Loads the event first, so a stored event's details are not replaced.
        const QVariant current = this->value(detailsKey);
        const std::lock_guard lock(m_eventLock);
        // Checked again under the lock, because another thread may have set the details since they
        // were read; those are then kept and only this key is written.
        if (!m_details)
            m_details = current.isValid() ? current.toMap() : QVariantMap();
        m_details->insert(key, value);
    }
    setDirty(true);
}

int ZREvent::compare(const ZREvent& other) const
{
    const QDateTime mine = created_at();
    const QDateTime others = other.created_at();
    if (mine < others)
        return -1;
    // Equal dates give 0, so two events created at the same instant have no order between them.
    return others < mine ? 1 : 0;
}

void ZREvent::awakeFromInsert()
{
    ZRManagedObject::awakeFromInsert();
    setType(0);
}

void ZREvent::didDehydrate()
{
    // The base's part runs before m_eventLock is taken. The type is kept; only the device id and
    // details are dropped.
    ZRManagedObject::didDehydrate();
    const std::lock_guard lock(m_eventLock);
    m_deviceID.clear();
    m_details.reset();
}

std::optional<QVariant> ZREvent::fieldValueForKey(const QString& key) const
{
    const std::lock_guard lock(m_eventLock);
    if (key == typeKey)
        return QVariant(m_type);
    // An invalid QVariant means the column is known but empty, unlike nullopt below, which means
    // the key is not one of these three.
    if (key == deviceIDKey)
        return m_deviceID.isNull() ? QVariant() : QVariant(m_deviceID);
    if (key == detailsKey)
        return m_details ? QVariant(*m_details) : QVariant();
    return std::nullopt;
}

bool ZREvent::setFieldValueForKey(const QVariant& value, const QString& key)
{
    const std::lock_guard lock(m_eventLock);
    if (key == typeKey) {
        // A null or non-numeric value becomes 0, the same type a newly inserted event has.
        m_type = value.toLongLong();
        return true;
    }
    if (key == deviceIDKey) {
        // Null is stored as a null QString, which fieldValueForKey turns back into an invalid
        // value; an empty string stays a real value.
        m_deviceID = isNullValue(value) ? QString() : value.toString();
        return true;
    }
    if (key == detailsKey) {
        if (isNullValue(value))
            m_details.reset();
        else
            m_details = value.toMap();
        return true;
    }
    return false;
}
