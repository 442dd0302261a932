/*
 * Turns column values of a managed object into plain Qt and C++ types, and finds controllers and
 * stored objects through a coordinator. The readers go through value() and rely on QVariant's
 * conversions, so a value that does not convert gives a default and no error. The lookups answer
 * null when there is no coordinator to ask.
 */
#include "ZRFoundation/model/object/ModelSupport.h"

#include "ZRFoundation/model/publication/ZRPublicationsControllerInterface.h"

namespace zr::model {

QString textValue(const ZRManagedObject& object, const QString& key)
{
    const QVariant value = object.value(key);
    if (!value.isValid() || value.isNull())
        return {};
    return value.toString();
}

qint64 integerValue(const ZRManagedObject& object, const QString& key)
{
    return object.value(key).toLongLong();
}

bool boolValue(const ZRManagedObject& object, const QString& key)
{
    return object.value(key).toBool();
}

QVariant textVariant(const QString& text)
{
    // Empty text that is not null stays a value: QString("") gives a valid variant, QString() an
    // invalid one.
    return text.isNull() ? QVariant() : QVariant(text);
}

std::shared_ptr<ZRPublicationsControllerInterface> publicationsController(const ZRManagedObject& object)
{
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = object.persistentLibraryStoreCoordinator();
    if (!coordinator)
        return nullptr;
    return std::dynamic_pointer_cast<ZRPublicationsControllerInterface>(
        coordinator->controllerOfClass(QStringLiteral("ZRPublicationsController")));
}

std::shared_ptr<ZRManagedObject> objectWithUUID(const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator,
    const ZRManagedObjectClass& objectClass, const QString& uuid)
{
    if (!coordinator || uuid.isEmpty() || !coordinator->isDatabaseOpen())
        return nullptr;
    if (const auto controller
        = ZRManagedObjectsController::controllerForEntity(objectClass.entityName(), coordinator)) {
        if (auto live = controller->cachedObjectWithUUID(uuid))
            return live;
    }
    // Reached only when no live object was found, which spares the query for loaded ones. The uuid
    // is bound as an argument, not put into the SQL text.
    const std::optional<ZRManagedObjectList> rows = coordinator->selectManagedObjectsForEntityClass(&objectClass,
        QStringLiteral("uuid = ?"), QVariantList{uuid}, QString(), QVariantList(), QStringLiteral("1"), QVariantList());
    if (!rows || rows->isEmpty())
        return nullptr;
    return rows->first();
}

} // namespace zr::model
