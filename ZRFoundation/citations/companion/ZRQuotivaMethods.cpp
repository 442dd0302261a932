/*
 * Finishes the publications that still carry the "newly_added" flag: a query finds them, the flag
 * is cleared and saved, and the import notification follows. A constant's initialiser hands the
 * check to the publications controller during static initialisation, so no call in this file
 * starts it. The stored flag is the list of outstanding work, so a publication whose save failed
 * still matches the query.
 */
#include "ZRFoundation/citations/companion/ZRQuotivaMethods.h"

#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "platform/core/ZRLog.h"

namespace {

// Once the library's services have started, the publications controller runs
// this on a background queue.
const bool installed = [] {
    ZRPublicationsController::setNewlyAddedPublicationsCheck(
        [](const std::shared_ptr<ZRPublicationsController>& publications) {
            ZRQuotivaMethods::checkForNewlyAddedPublicationsSinceLastRun(
                *publications, ZRNotificationCenter::defaultCenter());
        });
    return true;
}();

} // namespace

namespace ZRQuotivaMethods {

ZRManagedObjectsController::ObjectList newlyAddedPublications(ZRManagedObjectsController& publications)
{
    // The value does not matter; the initialiser's registration does, and this line keeps the
    // constant referenced.
    static_cast<void>(installed);
    return publications.objectsForCriterium(QStringLiteral("searchresult = 0 AND newly_added = 1"));
}

bool processNewlyAddedPublication(ZRManagedObjectsController& publications,
    const std::shared_ptr<ZRPublication>& publication, const ZRNotificationCenter& center)
{
    const auto coordinator = publications.persistentStoreCoordinator();
    if (!publication || !coordinator)
        return false;
    // Lives outside the lambda, so the notification and the answer follow the save itself and come
    // after the transaction call has returned.
    bool saved = false;
    coordinator->transaction([&] {
        publication->setNewly_added(false);
        ZRError error;
        saved = publication->save(&error);
        if (!saved)
            ZRLogError(QStringLiteral("Could not finish the newly added publication %1: %2")
                           .arg(publication->uuid(), error.localizedDescription()));
        return saved;
    });
    if (saved)
        zr::postNotificationForImportingManagedObject(center, publication);
    return saved;
}

bool checkForNewlyAddedPublicationsSinceLastRun(ZRManagedObjectsController& publications,
    const ZRNotificationCenter& center)
{
    const auto coordinator = publications.persistentStoreCoordinator();
    if (!coordinator)
        return false;
    return coordinator->transaction([&] {
        // The list is complete before the first flag is cleared, so clearing flags does not
        // disturb the loop.
        for (const auto& object : newlyAddedPublications(publications)) {
            const auto publication = std::dynamic_pointer_cast<ZRPublication>(object);
            if (!publication)
                continue;
            if (!publication->hydrated())
                publication->hydrate();
            // The result is dropped: one failed save does not end the loop, and the outer
            // transaction still asks to commit.
            processNewlyAddedPublication(publications, publication, center);
        }
        return true;
    });
}

} // namespace ZRQuotivaMethods
