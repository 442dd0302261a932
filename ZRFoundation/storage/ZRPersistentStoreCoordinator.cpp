/*
 * Holds the database connection and the table of controllers by class name, each behind its own
 * mutex, so a controller being made can still read the connection through db(). Lookups fill the
 * table on demand, and registration and removal change the same table. The connection is null
 * until setDb hands one in.
 */
#include "ZRFoundation/storage/ZRPersistentStoreCoordinator.h"

#include "ZRFoundation/controllers/ZRManagedObjectsController.h"
#include "ZRFoundation/storage/ZRSQLiteDatabase.h"

ZRPersistentStoreCoordinator::ZRPersistentStoreCoordinator() = default;

ZRPersistentStoreCoordinator::~ZRPersistentStoreCoordinator() = default;

std::shared_ptr<ZRSQLiteDatabase> ZRPersistentStoreCoordinator::db() const
{
    const std::lock_guard lock(m_lock);
    return m_db;
}

void ZRPersistentStoreCoordinator::setDb(const std::shared_ptr<ZRSQLiteDatabase>& database)
{
    const std::lock_guard lock(m_lock);
    m_db = database;
}

std::shared_ptr<ZRManagedObjectsController> ZRPersistentStoreCoordinator::controllerOfClass(const QString& className)
{
    const std::lock_guard lock(m_controllerAccessLock);
    if (const auto it = m_controllers.constFind(className); it != m_controllers.constEnd())
        return it.value();
    // Made while the lock is held, so two threads asking for the same class share one controller.
    // shared_from_this needs the coordinator to be owned by a shared_ptr already and throws
    // otherwise.
    std::shared_ptr<ZRManagedObjectsController> controller
        = ZRManagedObjectsController::makeControllerOfClass(className, shared_from_this(), true);
    // A null result is not stored, so the next request tries again.
    if (controller)
        m_controllers.insert(className, controller);
    return controller;
}

void ZRPersistentStoreCoordinator::registerController(const std::shared_ptr<ZRManagedObjectsController>& controller)
{
    if (!controller)
        return;
    const std::lock_guard lock(m_controllerAccessLock);
    m_controllers.insert(controller->className(), controller);
}

bool ZRPersistentStoreCoordinator::removeControllerOfClass(const QString& className)
{
    const std::lock_guard lock(m_controllerAccessLock);
    return m_controllers.remove(className) > 0;
}
