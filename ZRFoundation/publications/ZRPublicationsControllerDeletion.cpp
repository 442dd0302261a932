/*
 * Deletes a publication together with everything that hangs on it, inside a write transaction. A
 * book's chapters go first, then the container's count is lowered, the dependents are removed and
 * the record itself is deleted; a container left empty and authors left without publications
 * follow. The dependents step hands back the former authors, since whether they are orphans can
 * only be judged once their links are gone. While the store coordinator is suspended, the
 * publication is merely flagged for later deletion.
 */
#include "ZRFoundation/publications/ZRPublicationsController.h"

#include "ZRFoundation/controllers/ZRCitationsController.h"
#include "ZRFoundation/controllers/authors/ZRAuthorsController.h"
#include "ZRFoundation/controllers/authors/ZRNameVariantsController.h"
#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/controllers/files/ZRPDFsController.h"
#include "ZRFoundation/controllers/keywords/ZRKeywordsController.h"
#include "ZRFoundation/controllers/reviews/ZRReviewsController.h"
#include "ZRFoundation/model/annotations/ZRReview.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/collections/ZRCollectionItem.h"
#include "ZRFoundation/model/files/ZRPDF.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/publication/ZRPublicationTypes.h"
#include "ZRFoundation/model/records/ZRAuthor.h"
#include "ZRFoundation/model/records/ZRCitation.h"
#include "ZRFoundation/model/records/ZRKeyword.h"
#include "ZRFoundation/model/records/ZRKeywordItem.h"
#include "ZRFoundation/model/records/ZROrderedAuthor.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "platform/notifications/ZRNotificationCenter.h"

namespace {

// Gives null both when the lookup finds no controller and when it finds one of another type, so
// callers wrap each use in an if and skip that kind of dependent.
template <class Controller>
std::shared_ptr<Controller> controllerNamed(const ZRManagedObjectsController& controller, const QString& className)
{
    return std::dynamic_pointer_cast<Controller>(controller.controllerOfClass(className));
}

} // namespace

// Must run while the publication still exists, because the lookups take it as their key. The
// formerAuthors list is an output and stays as passed in when there is no authors controller.
void ZRPublicationsController::deleteDependents(
    const std::shared_ptr<ZRPublication>& publication, AuthorList& formerAuthors)
{
    if (const auto collections
        = controllerNamed<ZRCollectionsController>(*this, ZRCollectionsController::controllerClassName)) {
        // The collections are gathered before their items are deleted, as the membership would be
        // lost afterwards. Their caches are cleared last, so that a later read cannot reuse a list
        // still holding this publication.
        const auto holding = collections->collectionsForPublication(publication);
        for (const std::shared_ptr<ZRCollectionItem>& item : collections->collectionItemsForPublication(publication))
            item->deleteObject();
        for (const std::shared_ptr<ZRCollection>& collection : holding)
            collection->clearPublicationsCache();
    }

    if (const auto authors = controllerNamed<ZRAuthorsController>(*this, ZRAuthorsController::controllerClassName)) {
        // Read before the ordered links are deleted, since those links are what tie the authors to
        // the publication.
        formerAuthors = authors->allAuthorsForPublication(publication);
        for (const std::shared_ptr<ZROrderedAuthor>& link : authors->allOrderedAuthorsForPublication(publication))
            link->deleteObject();
        for (const std::shared_ptr<ZRAuthor>& author : formerAuthors)
            author->clearPublicationsCache();
    }

    if (const auto keywords = controllerNamed<ZRKeywordsController>(*this, ZRKeywordsController::controllerClassName)) {
        // Keywords of both types are collected before the first item is deleted. A keyword listed
        // twice only has its cache cleared twice.
        QList<std::shared_ptr<ZRKeyword>> held;
        for (const qint64 type : {ZRKeywordsController::repositoryItemType, ZRKeywordsController::tagItemType})
            held += keywords->keywordsOfType(type, publication);
        for (const qint64 type : {ZRKeywordsController::repositoryItemType, ZRKeywordsController::tagItemType}) {
            for (const std::shared_ptr<ZRKeywordItem>& item : keywords->keywordItemsOfType(type, publication))
                item->deleteObject();
        }
        for (const std::shared_ptr<ZRKeyword>& keyword : held)
            keyword->clearPublicationsCache();
    }

    // Reviews, citations and files are deleted through their own controllers, unlike the link
    // objects above, which delete themselves.
    if (const auto reviews = controllerNamed<ZRReviewsController>(*this, ZRReviewsController::controllerClassName)) {
        for (const std::shared_ptr<ZRReview>& review : reviews->reviewsForPublication(publication))
            reviews->deleteObject(review);
    }

    if (publication->manuscript()) {
        if (const auto citations
            = controllerNamed<ZRCitationsController>(*this, ZRCitationsController::controllerClassName)) {
            for (const auto& citation : citations->citationsForManuscript(publication, false))
                citations->deleteObject(citation);
        }
    }

    if (const auto files = controllerNamed<ZRPDFsController>(*this, ZRPDFsController::controllerClassName)) {
        for (const auto& file : files->allPDFsForPublication(publication))
            files->deleteObject(file);
    }

    if (const auto variants
        = controllerNamed<ZRNameVariantsController>(*this, ZRNameVariantsController::controllerClassName))
        variants->deleteVariantsForObject(publication);
}

// Returns the result of removing the record itself. Anything that is not a publication, or a call
// without a coordinator, takes the plain base class path with none of the dependent handling.
bool ZRPublicationsController::deleteObject(const std::shared_ptr<ZRManagedObject>& object)
{
    const auto publication = std::dynamic_pointer_cast<ZRPublication>(object);
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentStoreCoordinator();
    if (!publication || !coordinator)
        return ZRManagedObjectsController::deleteObject(object);
    // Nothing but the flag changes here: dependents, counts and the record stay as they are, and
    // true means the request was accepted, not carried out. The flag is cleared again when the
    // real deletion runs.
    if (coordinator->isSuspended()) {
        publication->setDeletionDeferred(true);
        return true;
    }

    bool removed = false;
    // Deleting chapters, an empty container or a book re-enters this method, so writeTransaction
    // has to accept being called from within itself.
    writeTransaction([&] {
        publication->setDeletionDeferred(false);
        // The uuid condition leaves out a book that names itself as its bundle, which would
        // otherwise recurse into its own deletion without end.
        if (publication->type() == ZRPublicationTypeBook) {
            // Every chapter goes with its book, archived ones and manuscripts
            // too: a chapter naming a book that no longer exists would be
            // left pointing at nothing.
            for (const std::shared_ptr<ZRPublication>& chapter :
                forCriterium(QStringLiteral("bundle = ? AND uuid != ?"), {publication->uuid(), publication->uuid()}))
                deleteObject(chapter);
        }
        // Looked up while the publication is still stored, and kept for the check after the
        // removal.
        const std::shared_ptr<ZRPublication> container = bundleForPublication(publication);
        if (container) {
            container->setPublication_count(container->publication_count() - 1);
            container->setDirty(true);
            container->save();
            container->clearPublicationsCache();
        }
        AuthorList formerAuthors;
        deleteDependents(publication, formerAuthors);

        // The qualified call is essential: an unqualified one would dispatch back to this override
        // and recurse.
        removed = ZRManagedObjectsController::deleteObject(publication);

        // A container whose count falls from 1 to 0 is deleted too, while one going from 3 to 2
        // stays. Chapters are exempt, so a book survives losing its last chapter and is not
        // deleted a second time while it is removing its own chapters.
        if (container && container->publication_count() == 0 && publication->type() != ZRPublicationTypeChapter)
            deleteObject(container);
        if (const auto authors
            = controllerNamed<ZRAuthorsController>(*this, ZRAuthorsController::controllerClassName)) {
            // Asked only after the links and the record are gone, otherwise this publication could
            // still count in the author's favour. Authors with other publications are kept.
            for (const std::shared_ptr<ZRAuthor>& author : formerAuthors) {
                if (author->isOrphan())
                    authors->deleteObject(author);
            }
        }
        // Observers hear of the deletion once more, after the orphaned
        // authors are gone.
        zr::postNotificationForDeletingManagedObject(ZRNotificationCenter::defaultCenter(), publication);
    });
    return removed;
}
