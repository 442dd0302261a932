#pragma once

#include "ZRFoundation/model/object/ZRManagedObject.h"
#include "ZRFoundation/model/object/ZRManagedObjectClass.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <utility>

class ZRPublicationProtocol;
class ZRPublicationRecordAccess;

// What the concrete entity classes share in how they describe, register and
// link themselves.
namespace zr::model {

// The class of an entity with a table of its own: named "ZR" + entity name (the
// name the loader looks a table's class up by), below Base, made by T's default
// constructor, writing every column on save.
template <class T, class Base = ZRManagedObject>
ZRManagedObjectClass::Description entityClassDescription(const QString& entityName, qint64 modelType,
    const QString& controllerClass, QStringList properties, unsigned ownQueues)
{
    return {
        .className = QStringLiteral("ZR") + entityName,
        .entityName = entityName,
        .modelType = modelType,
        .superclass = &Base::staticClass(),
        .factory = [] { return std::make_shared<T>(); },
        .managedObjectsController = controllerClass,
        .classForType = {},
        .updatesChangedFields = false,
        .properties = std::move(properties),
        .ownQueues = ownQueues,
        .unacceptableArchiveKeys = {},
    };
}

// Registers T's class with the loader; meant for a namespace-scope initializer,
// so the class is known as soon as the library is loaded.
template <class T> bool registerEntityClass()
{
    ZRManagedObjectClass::registerClass(T::staticClass());
    return true;
}

// The publication with that uuid of the object's coordinator; null for an empty
// uuid, an object without publications controller or no such publication.
std::shared_ptr<ZRPublicationProtocol> publicationWithUUID(const ZRManagedObject& object, const QString& uuid);

// A stored object seen through the two interfaces the record forms read a
// publication by; it counts as a publication only when it answers both.
struct PublicationInterfaces {
    const ZRPublicationProtocol* publication = nullptr;
    const ZRPublicationRecordAccess* access = nullptr;
    explicit operator bool() const { return publication && access; }
};
PublicationInterfaces publicationInterfaces(const ZRManagedObject& object);

} // namespace zr::model
