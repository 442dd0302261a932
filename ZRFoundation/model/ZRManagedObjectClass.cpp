/*
 * Answers class-level questions from a stored description and keeps a process-wide registry of
 * classes by name. Questions about ancestry and columns follow the superclass pointers up to the
 * root. The registry holds plain pointers, so a registered class must outlive its entry, and its
 * lock guards the table but not the classes.
 */
#include "ZRFoundation/model/ZRManagedObjectClass.h"

#include "ZRFoundation/model/ZRManagedObject.h"

#include <QHash>

#include <mutex>

namespace {

struct Registry {
    std::mutex lock;
    QHash<QString, const ZRManagedObjectClass*> classes;
};

Registry& registry()
{
    // Created on first use, so classes can register during static initialisation whatever the
    // order of the source files.
    static Registry instance;
    return instance;
}

} // namespace

ZRManagedObjectClass::ZRManagedObjectClass(Description description)
    : m_description(std::move(description))
{ }

const ZRManagedObjectClass* ZRManagedObjectClass::classForType(qint64 type) const
{
    // Calling an empty std::function throws, so a class without the hook answers null instead.
    return m_description.classForType ? m_description.classForType(type) : nullptr;
}

bool ZRManagedObjectClass::descendsFromPolymorphicEntityClass() const
{
    for (const ZRManagedObjectClass* c = this; c; c = c->superclass()) {
        if (c->isPolymorphic())
            return true;
    }
    return false;
}

QStringList ZRManagedObjectClass::allProperties() const
{
    QStringList properties;
    if (m_description.superclass) {
        // Recursion puts the root's columns first and each subclass's after them.
        properties = m_description.superclass->allProperties();
    } else {
        properties = {QStringLiteral("ROWID"), QStringLiteral("uuid"), QStringLiteral("created_at"),
            QStringLiteral("updated_at"), QStringLiteral("extensible_properties")};
    }
    for (const QString& property : m_description.properties) {
        // A repeated name keeps its first place: a root class adding "uuid" and "title" gets the
        // five standard columns, then "title" alone.
        if (!properties.contains(property))
            properties.append(property);
    }
    return properties;
}

QString ZRManagedObjectClass::allPropertiesString() const
{
    return allProperties().join(QLatin1Char(','));
}

bool ZRManagedObjectClass::isSubclassOfClass(const ZRManagedObjectClass& other) const
{
    for (const ZRManagedObjectClass* c = this; c; c = c->superclass()) {
        // Compares addresses, so two objects with the same class name are still different classes.
        if (c == &other)
            return true;
    }
    return false;
}

std::shared_ptr<ZRManagedObject> ZRManagedObjectClass::makeObject() const
{
    return m_description.factory ? m_description.factory() : nullptr;
}

void ZRManagedObjectClass::registerClass(const ZRManagedObjectClass& objectClass)
{
    Registry& r = registry();
    const std::lock_guard lock(r.lock);
    r.classes.insert(objectClass.className(), &objectClass);
}

void ZRManagedObjectClass::unregisterClass(const ZRManagedObjectClass& objectClass)
{
    Registry& r = registry();
    const std::lock_guard lock(r.lock);
    const auto it = r.classes.constFind(objectClass.className());
    // If another class has since taken the name, its entry stays; only the class's own entry is
    // removed.
    if (it != r.classes.constEnd() && it.value() == &objectClass)
        r.classes.erase(it);
}

const ZRManagedObjectClass* ZRManagedObjectClass::classNamed(const QString& className)
{
    Registry& r = registry();
    const std::lock_guard lock(r.lock);
    return r.classes.value(className, nullptr);
}
