/*
 * Keeps layout factories by name under a mutex and runs one to build a layout for an owner.
 * Loading goes in two passes: the factory builds and connects everything, then the objects are
 * awakened, so none is awakened while others are still being built.
 */
#include "platform/ui/ZRLayoutRegistry.h"

#include "platform/core/ZRLog.h"

#include <QSet>

ZRLayoutAwakable::~ZRLayoutAwakable() = default;

ZRLayoutRegistry& ZRLayoutRegistry::shared()
{
    static ZRLayoutRegistry registry;
    return registry;
}

void ZRLayoutRegistry::registerLayout(const QString& name, Factory factory)
{
    const std::lock_guard lock(m_mutex);
    // A name already present gets the new factory in place of the old one.
    m_factories.insert(name, std::move(factory));
}

void ZRLayoutRegistry::unregisterLayout(const QString& name)
{
    const std::lock_guard lock(m_mutex);
    m_factories.remove(name);
}

bool ZRLayoutRegistry::hasLayout(const QString& name) const
{
    const std::lock_guard lock(m_mutex);
    return m_factories.contains(name);
}

bool ZRLayoutRegistry::load(const QString& name, QObject* owner, QList<QObject*>* topLevelObjects) const
{
    Factory factory;
    {
        const std::lock_guard lock(m_mutex);
        // Copied out so that the factory runs without the lock: the mutex is not recursive, and a
        // factory may itself load another layout. An unknown name yields an empty function.
        factory = m_factories.value(name);
    }
    if (!factory) {
        ZRLogWarning(QStringLiteral("No layout named \"%1\"").arg(name));
        return false;
    }
    const QList<QObject*> built = factory(owner);
    // Each object once, even when the factory lists a child as top-level too.
    QSet<QObject*> awakened;
    auto awaken = [&](QObject* object) {
        // The owner is passed over even when the factory lists it, which leaves its turn for after
        // the loop.
        if (object == owner || awakened.contains(object))
            return;
        awakened.insert(object);
        if (auto* awakable = dynamic_cast<ZRLayoutAwakable*>(object))
            awakable->awakeFromLayout();
    };
    for (QObject* object : built) {
        if (!object)
            continue;
        awaken(object);
        for (QObject* child : object->findChildren<QObject*>())
            awaken(child);
    }
    if (auto* awakable = dynamic_cast<ZRLayoutAwakable*>(owner))
        awakable->awakeFromLayout();
    if (topLevelObjects)
        *topLevelObjects = built;
    return true;
}
