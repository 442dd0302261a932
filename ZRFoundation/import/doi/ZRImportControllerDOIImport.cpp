/*
 * Looks up a set of DOIs at Crossref, splits the answer into new and already existing
 * publications, and imports just the new ones. The controller of the target's library is found
 * first, because the conversion of the answer takes it as an argument. New publications then go
 * one of two ways: to the installed uploader for an online target, or through the library's
 * controller and, for a manual collection, into that collection. The caller's two lists are
 * written last, so a false return leaves them untouched.
 */
#include "ZRFoundation/files/crossref/ZRCrossRefOperation.h"
#include "ZRFoundation/import/core/ZRImportController.h"
#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "platform/core/ZRLog.h"

#include <QCoreApplication>

#include <algorithm>

namespace {

using PublicationList = QList<std::shared_ptr<ZRPublication>>;

bool isOnlineTarget(const std::shared_ptr<ZRCollection>& collection)
{
    return collection
        && (collection->type() == ZRCollectionTypeTomelyOnlineShared || collection->type() == ZRCollectionTypeReadingList);
}

// The publications controller of the library the target belongs to.
std::shared_ptr<ZRPublicationsController> libraryControllerFor(const std::shared_ptr<ZRCollection>& target)
{
    // A missing target and a target without a store both fall back to the shared controller.
    const auto store = target ? target->persistentLibraryStoreCoordinator() : nullptr;
    if (!store)
        return ZRPublicationsController::sharedPublicationsController();
    // Null when the store's controller is not of this class, which the caller has to check.
    return std::dynamic_pointer_cast<ZRPublicationsController>(
        store->controllerOfClass(ZRPublicationsController::controllerClassName));
}

ZRError importError(qint64 code, const char* description)
{
    return ZRError::errorWithSender(QStringLiteral("ZRImportController"), code,
        QCoreApplication::translate("ZRImportController", description));
}

// Hands the records to the online service; the answers arrive later and need
// no handling here.
bool uploadToOnlineCollection(const PublicationList& publications, const std::shared_ptr<ZRCollection>& target,
    ZRError* error)
{
    // Tested before the loop, so without an uploader no record is sent at all.
    const ZRImportController::OnlineUploader uploader = ZRImportController::installedOnlineUploader();
    if (!uploader) {
        zrSetError(error, importError(401, "You are not signed in to Tomely Online."));
        return false;
    }
    for (const auto& publication : publications)
        uploader(publication, target, [](const ZRError&, const std::shared_ptr<ZRPublication>&) { });
    return true;
}

} // namespace

bool ZRImportController::importDeduplicatedPublicationsForDOIs(const QSet<QString>& dois,
    PublicationList* newPublications, PublicationList* existingPublications,
    const std::shared_ptr<ZRCollection>& target, ZRError* error)
{
    if (dois.isEmpty()) {
        ZRLogInfo(QStringLiteral("No DOIs provided to import"));
        return false;
    }
    // A QSet has no fixed order; sorting gives the same list for the same DOIs.
    QStringList list(dois.begin(), dois.end());
    std::sort(list.begin(), list.end());
    const ZRXMLDocument response = ZRCrossRefOperation::crossRefResponseForDOIs(list, nullptr, error);
    if (response.isNull())
        return false;

    const auto controller = libraryControllerFor(target);
    if (!controller) {
        zrSetError(error, importError(500, "The library of the collection is not open."));
        return false;
    }
    // A conversion without a value counts as an empty list, so `existing` alone can still make the
    // call succeed.
    PublicationList existing;
    PublicationList fresh
        = ZRCrossRefOperation::newPublicationsForCrossRefResponse(response, &existing, false, controller)
              .value_or(PublicationList());
    if (fresh.isEmpty() && existing.isEmpty())
        return false;

    // When each record already exists, nothing is stored or dated and the answer is still true.
    if (!fresh.isEmpty()) {
        sharedImportController()->registerLastImportDate();
        if (isOnlineTarget(target)) {
            if (!uploadToOnlineCollection(fresh, target, error))
                return false;
        } else {
            // The batch is stored whole or not at all; a failure must not
            // read as an import.
            fresh = controller->importSearchResultPublications(fresh, false);
            // The list was not empty before the call, so an empty one here means that storing
            // failed.
            if (fresh.isEmpty()) {
                zrSetError(error, importError(500, "The imported publications could not be stored in the library."));
                return false;
            }
            if (target && target->isManualCollection())
                controller->addPublications(fresh, target);
        }
    }
    if (newPublications)
        *newPublications = fresh;
    if (existingPublications)
        *existingPublications = existing;
    return true;
}
