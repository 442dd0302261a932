#pragma once

#include "ZRFoundation/import/core/ZRImportPublicationStore.h"

class ZRPublicationsController;

// The import's store on a library with a publications controller: the
// controller stores each temporary publication with its container, people,
// keywords, identifiers and addresses, and flags duplicates; file records,
// filings and lookups are rows as the basic store makes them. The library
// loads it as the import store provider of every coordinator whose controller
// table has a publications controller.
class ZRLibraryImportStore : public ZRImportBasicPublicationStore {
public:
    ZRLibraryImportStore(const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator,
        const std::shared_ptr<ZRPublicationsController>& publications);

    std::shared_ptr<ZRPublication> addPublicationToLibrary(const std::shared_ptr<ZRPublication>& temporary) override;
    std::shared_ptr<ZRPublication> preparedCopyOfPublication(const std::shared_ptr<ZRPublication>& temporary) override;
    std::shared_ptr<ZRPublication> addPreparedPublicationToLibrary(
        const std::shared_ptr<ZRPublication>& temporary, const std::shared_ptr<ZRPublication>& prepared) override;
    // Their people and keywords are looked up together.
    void willStorePublications(const QList<std::shared_ptr<ZRPublication>>& temporaries) override;

    // The provider installed at load; a coordinator without a publications
    // controller gets none (the basic store answers).
    static std::shared_ptr<ZRImportPublicationStore> storeForCoordinator(
        const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator);

private:
    std::weak_ptr<ZRPublicationsController> m_publications;
};
