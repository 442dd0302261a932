#pragma once

#include "ZRFoundation/controllers/ZRManagedObjectsController.h"
#include "ZRFoundation/model/object/ZRManagedObject.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"

#include <QString>
#include <QVariant>

#include <memory>

class ZRPublicationsControllerInterface;

// Helpers the entity classes share: typed reads of column values and the
// lookups of controllers and objects by uuid.
namespace zr::model {

// A column's text; null when the column has no value.
QString textValue(const ZRManagedObject& object, const QString& key);
// A column's number; 0 when the column has no value.
qint64 integerValue(const ZRManagedObject& object, const QString& key);
bool boolValue(const ZRManagedObject& object, const QString& key);
// A text for a column: a null text stands for no value.
QVariant textVariant(const QString& text);

// The object's controller when it implements `Interface`, else the object's
// coordinator's controller of class `className` when that does; null for a
// temporary object without controller.
template <typename Interface>
std::shared_ptr<Interface> controllerInterface(const ZRManagedObject& object, const QString& className)
{
    if (auto own = std::dynamic_pointer_cast<Interface>(object.controller()))
        return own;
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = object.persistentLibraryStoreCoordinator();
    if (!coordinator)
        return nullptr;
    return std::dynamic_pointer_cast<Interface>(coordinator->controllerOfClass(className));
}

// The publications controller of the object's coordinator; null without one.
std::shared_ptr<ZRPublicationsControllerInterface> publicationsController(const ZRManagedObject& object);

// The stored object of the class with that uuid on the coordinator: the live
// one of the controller's identity map, else the row read by uuid. Null for no
// coordinator, an empty uuid or no such row.
std::shared_ptr<ZRManagedObject> objectWithUUID(const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator,
    const ZRManagedObjectClass& objectClass, const QString& uuid);

template <typename T>
std::shared_ptr<T> objectWithUUID(const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, const QString& uuid)
{
    return std::dynamic_pointer_cast<T>(objectWithUUID(coordinator, T::staticClass(), uuid));
}

} // namespace zr::model
