/*
 * Serves scripts that address stored objects by collection key, either by position or by unique
 * ID. Positions are looked up in the list the caller passes in, while an ID is resolved through
 * the key's model type, that type's class and a store coordinator. Misses by position are logged;
 * misses by ID return null silently.
 */
#include "ZRFoundation/model/object/ManagedObjectScripting.h"

#include "ZRFoundation/model/object/ModelSupport.h"
#include "ZRFoundation/model/object/ZRModelType.h"
#include "platform/core/ZRLog.h"

namespace zr {

const QHash<QString, qint64>& modelTypesForKey()
{
    // Authors and editors share one model type, so a lookup by ID under either key searches the
    // same class.
    static const QHash<QString, qint64> types = {
        {QStringLiteral("publications"), ZRModelTypePublication},
        {QStringLiteral("authors"), ZRModelTypeAuthor},
        {QStringLiteral("editors"), ZRModelTypeAuthor},
        {QStringLiteral("supplementalFiles"), ZRModelTypePDF},
        {QStringLiteral("tags"), ZRModelTypeKeyword},
        {QStringLiteral("manualCollections"), ZRModelTypeCollection},
    };
    return types;
}

QString tomely3URL(const ZRManagedObject& object)
{
    return object.managedObjectURL().toString();
}

std::shared_ptr<ZRManagedObject> valueAtIndex(const ZRManagedObject& receiver,
    const std::optional<ManagedObjectList>& elements, qsizetype index, const QString& key)
{
    if (!elements) {
        ZRLogWarning(QStringLiteral("Couldn't get %1 object for unknown collection key: %2")
                         .arg(receiver.objectClass().className(), key));
        return nullptr;
    }
    // Negative indexes are refused too, as the index is signed.
    if (index < 0 || index >= elements->size()) {
        ZRLogWarning(QStringLiteral("Invalid index. Can't get object at index %1 since there are only %2 objects in "
                                    "the -%3 collection.")
                         .arg(index)
                         .arg(elements->size())
                         .arg(key));
        return nullptr;
    }
    return elements->at(index);
}

std::shared_ptr<ZRManagedObject> valueWithUniqueID(
    const QString& uniqueID, const QString& key, const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator)
{
    if (uniqueID.isEmpty() || key.isEmpty())
        return nullptr;
    const auto type = modelTypesForKey().constFind(key);
    if (type == modelTypesForKey().constEnd())
        return nullptr;
    // The type number leads to a class name and the name to a class, which is null if none is
    // known by that name.
    const ZRManagedObjectClass* objectClass
        = ZRManagedObjectClass::classNamed(ZRManagedObject::classNameForModelType(*type));
    if (!objectClass)
        return nullptr;
    return zr::model::objectWithUUID(
        coordinator ? coordinator : ZRManagedObject::defaultStoreCoordinator(), *objectClass, uniqueID);
}

bool removeValueAtIndex(const ZRManagedObject& receiver, const std::optional<ManagedObjectList>& elements,
    qsizetype index, const QString& key)
{
    const std::shared_ptr<ZRManagedObject> element = valueAtIndex(receiver, elements, index, key);
    // A miss has already been logged by valueAtIndex and ends as false. The object itself is
    // deleted; the caller's list is const and keeps its entry.
    return element && element->deleteObject();
}

} // namespace zr
