#include "ZRFoundation/controllers/ZRManagedObjectsController.h"

#include "ZRFoundation/model/ZRManagedObject.h"
#include "ZRFoundation/storage/ZRPersistentStoreCoordinator.h"

namespace {

struct ControllerRegistry {
    std::mutex lock;
    QHash<QString, ZRManagedObjectsController::Factory> factories;
};

ControllerRegistry& controllerRegistry()
{
    static ControllerRegistry instance;
    return instance;
}

} // namespace

void ZRManagedObjectsController::registerControllerClass(const QString& className, Factory factory)
{
    ControllerRegistry& registry = controllerRegistry();
    const std::lock_guard lock(registry.lock);
    registry.factories.insert(className, std::move(factory));
}

void ZRManagedObjectsController::unregisterControllerClass(const QString& className)
{
    ControllerRegistry& registry = controllerRegistry();
    const std::lock_guard lock(registry.lock);
    registry.factories.remove(className);
}

std::shared_ptr<ZRManagedObjectsController> ZRManagedObjectsController::makeControllerOfClass(const QString& className,
    const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, bool registerForNotifications)
{
    Factory factory;
    {
        ControllerRegistry& registry = controllerRegistry();
        const std::lock_guard lock(registry.lock);
        factory = registry.factories.value(className);
    }
    return factory ? factory(coordinator, registerForNotifications) : nullptr;
}

std::shared_ptr<ZRManagedObjectsController> ZRManagedObjectsController::controllerForEntity(
    const QString& entityName, const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator)
{
    const ZRManagedObjectClass* const objectClass = ZRManagedObject::classForEntity(entityName);
    if (!objectClass || !coordinator || objectClass->managedObjectsController().isEmpty())
        return nullptr;
    return coordinator->controllerOfClass(objectClass->managedObjectsController());
}

ZRManagedObjectsController::ZRManagedObjectsController(const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator,
    const ZRManagedObjectClass* entityClass, bool registerForNotifications)
    : m_coordinator(coordinator)
    , m_entityClass(entityClass)
    , m_sendsNotifications(registerForNotifications)
{ }

ZRManagedObjectsController::~ZRManagedObjectsController() = default;

QString ZRManagedObjectsController::className() const
{
    return QStringLiteral("ZRManagedObjectsController");
}

std::shared_ptr<ZRManagedObject> ZRManagedObjectsController::objectForFetchedObject(
    const std::shared_ptr<ZRManagedObject>& fetched)
{
    if (!fetched || !m_entityClass || !usesObjectContext() || !fetched->objectClass().isSubclassOfClass(*m_entityClass))
        return fetched;
    const QString uuid = fetched->uuid();
    if (uuid.isEmpty())
        return fetched;
    {
        const std::lock_guard lock(m_objectContextLock);
        auto it = m_objectContext.find(uuid);
        if (it != m_objectContext.end()) {
            if (std::shared_ptr<ZRManagedObject> live = it.value().lock())
                return live;
        }
        m_objectContext.insert(uuid, fetched);
    }
    fetched->setPersistentLibraryStoreCoordinator(m_coordinator.lock());
    fetched->setController(shared_from_this());
    return fetched;
}

std::shared_ptr<ZRManagedObject> ZRManagedObjectsController::cachedObjectWithUUID(const QString& uuid) const
{
    const std::lock_guard lock(m_objectContextLock);
    return m_objectContext.value(uuid).lock();
}

QList<std::shared_ptr<ZRManagedObject>> ZRManagedObjectsController::cachedObjects() const
{
    QList<std::shared_ptr<ZRManagedObject>> objects;
    const std::lock_guard lock(m_objectContextLock);
    for (const std::weak_ptr<ZRManagedObject>& entry : m_objectContext) {
        if (std::shared_ptr<ZRManagedObject> object = entry.lock())
            objects.append(std::move(object));
    }
    return objects;
}

void ZRManagedObjectsController::resetObjectContext()
{
    const std::lock_guard lock(m_objectContextLock);
    m_objectContext.clear();
}

void ZRManagedObjectsController::managedObjectWillDeallocate(const QString& uuid)
{
    const std::lock_guard lock(m_objectContextLock);
    auto it = m_objectContext.find(uuid);
    // Another object of the same uuid may have taken the place meanwhile.
    if (it != m_objectContext.end() && it.value().expired())
        m_objectContext.erase(it);
}
