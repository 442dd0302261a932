/*
 * Rebuilds a collection as an object of another class by making it from the same row and copying
 * its state across, ending with the change marks cleared.
 */
#include "ZRFoundation/model/collections/ZRCollectionReclassing.h"

std::shared_ptr<ZRCollection> zr::collections::reclassedCollection(
    const ZRManagedObjectClass& objectClass, const std::shared_ptr<ZRCollection>& collection)
{
    auto made = std::dynamic_pointer_cast<ZRCollection>(
        ZRManagedObject::objectForRow(objectClass, collection->db(), collection->rowUID(), collection->controller()));
    // Also null when the class makes something that is not a ZRCollection.
    if (!made)
        return nullptr;
    made->setPersistentLibraryStoreCoordinator(collection->persistentLibraryStoreCoordinator());
    made->_setUUID(collection->uuid());
    made->setPropertiesFromManagedObject(*collection);
    const QVariantMap extensible = collection->extensible_properties();
    made->setExtensible_properties(extensible.isEmpty() ? std::nullopt : std::optional<QVariantMap>(extensible));
    made->setColumnValue(collection->type(), QStringLiteral("type"));
    made->setHydrated(collection->hydrated());
    // Must stay last, so that changes recorded by the copying above are dropped too.
    made->unregisterChangedFields();
    return made;
}
