/*
 * Spreads trash and archive requests over the libraries that own the publications, and starts
 * emptying the trash of the open libraries. The four list operations differ only in the controller
 * method they pass to a common helper, which groups the publications by controller first. Emptying
 * goes through the store coordinators instead, as it starts from no list of publications.
 */
#include "ZRFoundation/publications/ZRPublicationsService.h"

#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"

namespace {

// Hands each owning controller its share of the publications.
void spread(const ZRPublicationsService::PublicationList& publications,
    void (ZRPublicationsController::*operation)(const ZRPublicationsService::PublicationList&))
{
    // A shared pointer has no operator for member pointers, so the controller is dereferenced
    // before the operation is applied to its share.
    ZRPublicationsService::executeControllerBlock(
        [operation](const std::shared_ptr<ZRPublicationsController>& controller,
            const ZRPublicationsService::PublicationList& share) { ((*controller).*operation)(share); },
        publications);
}

} // namespace

void ZRPublicationsService::trashPublications(const PublicationList& publications)
{
    spread(publications, &ZRPublicationsController::trashPublications);
}

void ZRPublicationsService::untrashPublications(const PublicationList& publications)
{
    spread(publications, &ZRPublicationsController::untrashPublications);
}

void ZRPublicationsService::archivePublications(const PublicationList& publications)
{
    spread(publications, &ZRPublicationsController::archivePublications);
}

void ZRPublicationsService::unarchivePublications(const PublicationList& publications)
{
    spread(publications, &ZRPublicationsController::unarchivePublications);
}

void ZRPublicationsService::emptyTrash()
{
    for (const std::shared_ptr<ZRLibraryStoreCoordinator>& coordinator : ZRLibraryStoreCoordinator::staticCoordinators()) {
        if (!coordinator)
            continue;
        const auto collections = std::dynamic_pointer_cast<ZRCollectionsController>(
            coordinator->controllerOfClass(ZRCollectionsController::controllerClassName));
        const auto publications = std::dynamic_pointer_cast<ZRPublicationsController>(
            coordinator->controllerOfClass(ZRPublicationsController::controllerClassName));
        // A library without a publications controller is left before its trash is marked as
        // processing, since no handler would then clear the mark.
        if (!publications)
            continue;
        const std::shared_ptr<ZRCollection> trash = collections ? collections->trashCollection() : nullptr;
        // The mark is set before the background work starts; set afterwards, it could arrive later
        // than the handler's reset and stay on. A library without a trash collection is still
        // emptied, just without the mark.
        if (trash)
            trash->setProcessing(true);
        publications->emptyTrashWithCompletionHandler([trash](const ZRPublicationsController::EmptyTrashResult&) {
            if (trash)
                trash->setProcessing(false);
        });
    }
}
