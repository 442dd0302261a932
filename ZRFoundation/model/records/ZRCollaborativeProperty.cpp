/*
 * Registers the "CollaborativeProperty" entity with the model and ties its eight columns to member
 * fields. The class description lists the column names, and fields() pairs the same names with the
 * members' addresses, which the ZRFieldRecord base uses to read and write them by key. A column
 * has to appear in both lists to be described and reachable.
 */
#include "ZRFoundation/model/records/ZRCollaborativeProperty.h"

#include "ZRFoundation/model/object/EntitySupport.h"
#include "ZRFoundation/model/object/ZRModelType.h"

#include <QCoreApplication>

namespace {

// Exists for its initialiser, which registers the class during static initialisation; nothing
// reads the constant itself.
[[maybe_unused]] const bool collaborativePropertyRegistered = zr::model::registerEntityClass<ZRCollaborativeProperty>();

} // namespace

ZRCollaborativeProperty::ZRCollaborativeProperty() = default;

const ZRManagedObjectClass& ZRCollaborativeProperty::staticClass()
{
    static const ZRManagedObjectClass propertyClass(zr::model::entityClassDescription<ZRCollaborativeProperty>(
        QStringLiteral("CollaborativeProperty"), ZRModelTypeCollaborativeProperty, QString(),
        {QStringLiteral("type"), QStringLiteral("display_value"), QStringLiteral("property_key"),
            QStringLiteral("property_name"), QStringLiteral("value"), QStringLiteral("counter"),
            QStringLiteral("weight"), QStringLiteral("object_id")},
        0));
    return propertyClass;
}

const ZRManagedObjectClass& ZRCollaborativeProperty::objectClass() const
{
    return staticClass();
}

QString ZRCollaborativeProperty::entityDisplayName() const
{
    return QCoreApplication::translate("ZRCollaborativeProperty", "Property");
}

QString ZRCollaborativeProperty::entityDisplayPluralName() const
{
    return QCoreApplication::translate("ZRCollaborativeProperty", "Properties");
}

QList<ZRFieldRecord::Field> ZRCollaborativeProperty::fields()
{
    return {
        {QStringLiteral("type"), &m_type},
        {QStringLiteral("display_value"), &m_displayValue},
        {QStringLiteral("property_key"), &m_propertyKey},
        {QStringLiteral("property_name"), &m_propertyName},
        {QStringLiteral("value"), &m_value},
        {QStringLiteral("counter"), &m_counter},
        {QStringLiteral("weight"), &m_weight},
        {QStringLiteral("object_id"), &m_objectID},
    };
}

void ZRCollaborativeProperty::awakeFromInsert()
{
    // The base goes first, so the defaults below have the last word on these three fields.
    ZRFieldRecord::awakeFromInsert();
    setLockedField(m_type, 0);
    setLockedField(m_counter, 0);
    setLockedField(m_weight, 1.0);
}
