/*
 * Decides which object writes imported publications into a library, and supplies the fallback that
 * writes plain rows itself. A provider and a consolidator, installed at run time, sit in one
 * mutex-guarded struct; each is copied out under the lock and called after the lock is released.
 * The fallback holds its coordinator weakly and locks it in every call, so it does nothing once
 * the library has gone. File records and collection items point to their publication through its
 * uuid.
 */
#include "ZRFoundation/import/core/ZRImportPublicationStore.h"

#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/collections/ZRCollectionItem.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "platform/core/ZRLog.h"

#include <mutex>

namespace {

// Made on first use: the hooks are installed while the library loads, from
// another file's initialiser, which may run before this file's would.
struct ImportStoreHooks {
    // Guards both functions below; held while one is copied or replaced, not while it runs.
    std::mutex mutex;
    ZRImportPublicationStore::Provider provider;
    ZRImportPublicationStore::Consolidator consolidator;
};

ImportStoreHooks& importStoreHooks()
{
    // Constructed once, on the first call, even when several threads arrive together.
    static ImportStoreHooks hooks;
    return hooks;
}

// A stored object of the coordinator with the temporary one's values.
template <class T>
std::shared_ptr<T> storedCopy(const T& temporary, const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator)
{
    auto stored = ZRManagedObject::newObject<T>(coordinator);
    if (!stored)
        return nullptr;
    stored->setPropertiesFromManagedObject(temporary);
    // The extensible properties need a call of their own, made only when the temporary object has
    // them.
    if (temporary.hasExtensibleProperties())
        stored->setExtensible_properties(temporary.extensible_properties());
    return stored;
}

} // namespace

// An empty function removes the provider, and storeForCoordinator goes back to the basic store.
void ZRImportPublicationStore::setProvider(Provider provider)
{
    const std::lock_guard lock(importStoreHooks().mutex);
    importStoreHooks().provider = std::move(provider);
}

std::shared_ptr<ZRImportPublicationStore> ZRImportPublicationStore::storeForCoordinator(
    const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator)
{
    // Working on a copy lets the provider run unlocked; one that called back into these static
    // methods would otherwise deadlock on the mutex.
    Provider provider;
    {
        const std::lock_guard lock(importStoreHooks().mutex);
        provider = importStoreHooks().provider;
    }
    if (provider) {
        // A provider may decline a library by answering null; the basic store then takes over.
        if (std::shared_ptr<ZRImportPublicationStore> store = provider(coordinator))
            return store;
    }
    // No basic store is made for a null coordinator, so callers must be ready for null.
    return coordinator ? std::make_shared<ZRImportBasicPublicationStore>(coordinator) : nullptr;
}

void ZRImportPublicationStore::setConsolidator(Consolidator newConsolidator)
{
    const std::lock_guard lock(importStoreHooks().mutex);
    importStoreHooks().consolidator = std::move(newConsolidator);
}

void ZRImportPublicationStore::consolidate(const std::shared_ptr<ZRPublication>& publication)
{
    Consolidator step;
    {
        const std::lock_guard lock(importStoreHooks().mutex);
        step = importStoreHooks().consolidator;
    }
    if (step && publication)
        step(publication);
}

ZRImportBasicPublicationStore::ZRImportBasicPublicationStore(
    const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator)
    : m_coordinator(coordinator)
{ }

// The temporary publication is only read; callers go on with the returned object, which belongs to
// the library.
std::shared_ptr<ZRPublication> ZRImportBasicPublicationStore::addPublicationToLibrary(
    const std::shared_ptr<ZRPublication>& temporary)
{
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = m_coordinator.lock();
    if (!temporary || !coordinator)
        return nullptr;
    std::shared_ptr<ZRPublication> stored = storedCopy(*temporary, coordinator);
    ZRError error;
    if (!stored || !stored->save(&error)) {
        ZRLogError(QStringLiteral("Could not store the imported publication: %1").arg(error.debugDescription()));
        return nullptr;
    }
    return stored;
}

std::shared_ptr<ZRPDF> ZRImportBasicPublicationStore::addPDFToPublication(
    const std::shared_ptr<ZRPDF>& pdf, const std::shared_ptr<ZRPublication>& publication)
{
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = m_coordinator.lock();
    if (!pdf || !publication || !coordinator)
        return nullptr;
    // Only a temporary record is copied. One that is not temporary is saved in place, so it
    // changes owner instead of gaining a second record.
    std::shared_ptr<ZRPDF> stored = pdf->temporary() ? storedCopy(*pdf, coordinator) : pdf;
    if (!stored)
        return nullptr;
    // Set before the save, so that the row written names its publication.
    stored->setObject_id(publication->uuid());
    ZRError error;
    if (!stored->save(&error)) {
        ZRLogError(QStringLiteral("Could not store the imported file record: %1").arg(error.debugDescription()));
        return nullptr;
    }
    return stored;
}

void ZRImportBasicPublicationStore::addPublicationToCollection(
    const std::shared_ptr<ZRPublication>& publication, const std::shared_ptr<ZRCollection>& collection)
{
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = m_coordinator.lock();
    if (!publication || !collection || !coordinator || !collection->isManualCollection())
        return;
    const auto controller = std::dynamic_pointer_cast<ZRCollectionsController>(
        coordinator->controllerOfClass(ZRCollectionsController::controllerClassName));
    // Makes filing repeatable: a second call for the same pair finds the item and adds no
    // duplicate.
    if (controller && controller->collectionItemForCollection(collection, publication))
        return;
    auto item = ZRManagedObject::newObject<ZRCollectionItem>(coordinator, controller);
    item->setCollection(collection->uuid());
    item->setObject_id(publication->uuid());
    if (!item->save())
        ZRLogError(QStringLiteral("Could not file the publication %1 in the collection %2")
                       .arg(publication->uuid(), collection->uuid()));
}

std::shared_ptr<ZRPublication> ZRImportBasicPublicationStore::publicationWithUUID(const QString& uuid)
{
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = m_coordinator.lock();
    if (!coordinator || uuid.isEmpty())
        return nullptr;
    // The uuid is bound to the placeholder, not pasted into the SQL, so its characters need no
    // escaping.
    const std::optional<ZRManagedObjectList> found = coordinator->selectManagedObjectsForSQL(
        QStringLiteral("SELECT * FROM Publication WHERE uuid = ?"), {uuid}, &ZRPublication::staticClass(), true);
    if (!found || found->isEmpty())
        return nullptr;
    return std::dynamic_pointer_cast<ZRPublication>(found->first());
}
