#pragma once

#include "ZRFoundation/storage/store/ZRPropertyDescription.h"

#include <QList>
#include <QString>

// One entity of an entity model: a table name, whether it is abstract (a
// parent that only lends its properties and gets no table), its parent entity
// and its properties, those it inherits first.
class ZREntityDescription {
public:
    ZREntityDescription(
        QString name, bool isAbstract, QString parentEntityName, QList<ZRPropertyDescription> properties)
        : m_name(std::move(name))
        , m_isAbstract(isAbstract)
        , m_parentEntityName(std::move(parentEntityName))
        , m_properties(std::move(properties))
    { }

    const QString& name() const { return m_name; }
    bool isAbstract() const { return m_isAbstract; }
    // Empty for an entity without a parent.
    const QString& parentEntityName() const { return m_parentEntityName; }
    // Every property, inherited ones included, in model order.
    const QList<ZRPropertyDescription>& properties() const { return m_properties; }
    // The property of that name, or null.
    const ZRPropertyDescription* propertyNamed(const QString& name) const
    {
        for (const ZRPropertyDescription& property : m_properties) {
            if (property.name() == name)
                return &property;
        }
        return nullptr;
    }

private:
    QString m_name;
    bool m_isAbstract;
    QString m_parentEntityName;
    QList<ZRPropertyDescription> m_properties;
};
