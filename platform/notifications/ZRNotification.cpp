#include "platform/notifications/ZRNotification.h"

ZRNotification::ZRNotification(QString name, QVariant object, QVariantMap userInfo)
    : m_name(std::move(name))
    , m_object(std::move(object))
    , m_userInfo(std::move(userInfo))
{ }

bool ZRNotification::objectMatchesFilter(const QVariant& object, const QVariant& filter)
{
    if (!filter.isValid())
        return true;
    if (!object.isValid())
        return false;
    const bool filterIsReference = ZRObjectReference::isReference(filter);
    if (filterIsReference || ZRObjectReference::isReference(object)) {
        return filterIsReference && ZRObjectReference::isReference(object)
            && ZRObjectReference::fromVariant(filter) == ZRObjectReference::fromVariant(object);
    }
    // QVariant would convert "1" to 1 and call them equal; a UUID filter must
    // not accept a number that happens to read the same.
    const bool filterIsString = filter.metaType() == QMetaType::fromType<QString>();
    const bool objectIsString = object.metaType() == QMetaType::fromType<QString>();
    if (filterIsString || objectIsString)
        return filterIsString && objectIsString && filter.toString() == object.toString();
    return filter == object;
}
