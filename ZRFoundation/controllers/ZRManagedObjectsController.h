#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

class ZRManagedObject;
class ZRManagedObjectClass;
class ZRPersistentStoreCoordinator;

// The data-access controller of one entity on one store coordinator. Its
// identity map holds one live object per uuid, so every load of a row answers
// the object that callers already hold.
//
// Entity controllers derive from it, name their entity class and register a
// factory under their class name; the coordinator makes one controller per
// class on first request.
class ZRManagedObjectsController : public std::enable_shared_from_this<ZRManagedObjectsController> {
public:
    using Factory = std::function<std::shared_ptr<ZRManagedObjectsController>(
        const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, bool registerForNotifications)>;

    // The registry of controller classes by class name.
    static void registerControllerClass(const QString& className, Factory factory);
    static void unregisterControllerClass(const QString& className);
    // A new controller of the registered class, or null for an unknown class.
    static std::shared_ptr<ZRManagedObjectsController> makeControllerOfClass(const QString& className,
        const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, bool registerForNotifications);

    // The coordinator's controller of the entity's class ("ZR" + entity name),
    // or null when there is no such class, no coordinator or no controller class.
    static std::shared_ptr<ZRManagedObjectsController> controllerForEntity(
        const QString& entityName, const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator);

    ZRManagedObjectsController(const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator,
        const ZRManagedObjectClass* entityClass, bool registerForNotifications);
    virtual ~ZRManagedObjectsController();
    ZRManagedObjectsController(const ZRManagedObjectsController&) = delete;
    ZRManagedObjectsController& operator=(const ZRManagedObjectsController&) = delete;

    virtual QString className() const;
    // The class of the objects this controller keeps; null for none.
    const ZRManagedObjectClass* entityClass() const { return m_entityClass; }
    std::shared_ptr<ZRPersistentStoreCoordinator> persistentStoreCoordinator() const { return m_coordinator.lock(); }
    bool sendsNotifications() const { return m_sendsNotifications; }

    // Whether the controller keeps an identity map.
    virtual bool usesObjectContext() const { return true; }

    // For an object freshly read from a row: the live object of its uuid when
    // there is one; otherwise the fresh object, which then joins the map and gets
    // this controller and its coordinator. Objects of other classes, and every
    // object when there is no identity map, come back unchanged.
    std::shared_ptr<ZRManagedObject> objectForFetchedObject(const std::shared_ptr<ZRManagedObject>& fetched);

    // The live object of the uuid in the identity map, or null.
    std::shared_ptr<ZRManagedObject> cachedObjectWithUUID(const QString& uuid) const;
    // Every live object of the identity map.
    QList<std::shared_ptr<ZRManagedObject>> cachedObjects() const;

    // Empties the identity map.
    void resetObjectContext();
    // Drops the map entry of a uuid whose object has gone.
    void managedObjectWillDeallocate(const QString& uuid);

private:
    std::weak_ptr<ZRPersistentStoreCoordinator> m_coordinator;
    const ZRManagedObjectClass* const m_entityClass;
    const bool m_sendsNotifications;
    mutable std::mutex m_objectContextLock;
    QHash<QString, std::weak_ptr<ZRManagedObject>> m_objectContext;
};
