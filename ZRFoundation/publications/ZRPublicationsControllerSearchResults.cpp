#include "ZRFoundation/publications/ZRPublicationsController.h"

#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/model/collections/ZRCollectionItem.h"
#include "ZRFoundation/model/publication/ZRPublication.h"

// --- search results store

std::shared_ptr<ZRPublication> ZRPublicationsController::searchResultAlreadyPresentInLibrary(
    const ZRPublication& result)
{
    // The lookup only reads the result; publications live in shared
    // pointers, so the result's own one is taken (none: nothing to look up).
    const auto own = std::const_pointer_cast<ZRPublication>(
        std::static_pointer_cast<const ZRPublication>(result.weak_from_this().lock()));
    return own ? searchResultAlreadyPresentInLibrary(own, QString()) : nullptr;
}

std::shared_ptr<ZRPublication> ZRPublicationsController::createPersistentCopy(
    const std::shared_ptr<ZRPublication>& result)
{
    if (!result)
        return nullptr;
    // A result is stored as any temporary record is, with its people,
    // keywords, container and identifiers; a plain copy keeps only its columns.
    return result->temporary() ? storeInLibrary(result, false, false, nullptr) : storedCopy(result, QString());
}

bool ZRPublicationsController::removePublicationFromCollection(
    const std::shared_ptr<ZRPublication>& publication, const std::shared_ptr<ZRCollection>& collection)
{
    if (!collectionItemForCollection(collection, publication))
        return false;
    removePublication(publication, collection);
    return !collectionItemForCollection(collection, publication);
}

std::shared_ptr<ZRCollectionItem> ZRPublicationsController::collectionItemForCollection(
    const std::shared_ptr<ZRCollection>& collection, const std::shared_ptr<ZRPublication>& publication)
{
    const std::shared_ptr<ZRCollectionsController> controller = collections();
    return controller && collection && publication ? controller->collectionItemForCollection(collection, publication)
                                                   : nullptr;
}
