/*
 * Joins the import layer to the publications controller of a library. At load it installs a
 * provider, which makes a store for a coordinator that has such a controller, and a consolidator.
 * The store's methods forward to the controller, which they hold weakly: once it is gone they
 * answer null or do nothing.
 */
#include "ZRFoundation/import/library/ZRLibraryImportStore.h"

#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"

namespace {

// The import layer sees both the import's store interface and the
// publications controller and service, so the hook-ups are made here, once,
// at load: records the importers read are made consistent by the
// process-wide consolidation service before they are stored.
const bool installed = [] {
    // Installing hands over function pointers and needs no open library; coordinators come in
    // later, as arguments of storeForCoordinator.
    ZRImportPublicationStore::setProvider(&ZRLibraryImportStore::storeForCoordinator);
    ZRImportPublicationStore::setConsolidator(&ZRPublicationsController::consolidatePublication);
    return true;
}();

} // namespace

ZRLibraryImportStore::ZRLibraryImportStore(const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator,
    const std::shared_ptr<ZRPublicationsController>& publications)
    : ZRImportBasicPublicationStore(coordinator)
    , m_publications(publications)
{
    // The hook-ups are done by the initialiser of this constant and not by the constructor. Naming
    // it here merely counts as a use.
    static_cast<void>(installed);
}

std::shared_ptr<ZRPublication> ZRLibraryImportStore::addPublicationToLibrary(
    const std::shared_ptr<ZRPublication>& temporary)
{
    // Locked for the whole call, so the controller cannot go away halfway through, while the weak
    // member keeps the store from prolonging its life.
    const std::shared_ptr<ZRPublicationsController> publications = m_publications.lock();
    return publications ? publications->addPublicationToLibrary(temporary) : nullptr;
}

std::shared_ptr<ZRPublication> ZRLibraryImportStore::preparedCopyOfPublication(
    const std::shared_ptr<ZRPublication>& temporary)
{
    const std::shared_ptr<ZRPublicationsController> publications = m_publications.lock();
    return publications ? publications->preparedCopyOfTemporaryPublication(temporary) : nullptr;
}

// Takes the temporary publication together with the copy that preparedCopyOfPublication made of
// it.
std::shared_ptr<ZRPublication> ZRLibraryImportStore::addPreparedPublicationToLibrary(
    const std::shared_ptr<ZRPublication>& temporary, const std::shared_ptr<ZRPublication>& prepared)
{
    const std::shared_ptr<ZRPublicationsController> publications = m_publications.lock();
    return publications ? publications->addPreparedPublicationToLibrary(temporary, prepared) : nullptr;
}

void ZRLibraryImportStore::willStorePublications(const QList<std::shared_ptr<ZRPublication>>& temporaries)
{
    if (const std::shared_ptr<ZRPublicationsController> publications = m_publications.lock())
        publications->prepareToStorePublications(temporaries);
}

std::shared_ptr<ZRImportPublicationStore> ZRLibraryImportStore::storeForCoordinator(
    const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator)
{
    if (!coordinator)
        return nullptr;
    // The cast also gives null when the table answers with a controller of another class.
    auto publications = std::dynamic_pointer_cast<ZRPublicationsController>(
        coordinator->controllerOfClass(ZRPublicationsController::controllerClassName));
    return publications ? std::make_shared<ZRLibraryImportStore>(coordinator, publications) : nullptr;
}
