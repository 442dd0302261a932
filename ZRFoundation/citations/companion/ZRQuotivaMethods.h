#pragma once

#include "ZRFoundation/controllers/ZRManagedObjectsController.h"

#include <memory>

class ZRNotificationCenter;
class ZRPublication;

// The publications the companion added to the library ("newly_added" set)
// and how the host finishes them, on the library's publications controller.
// The check is installed as the publications controller's start-up check, so
// it runs on a background queue once the library's services have started.
namespace ZRQuotivaMethods {

// The controller's publications matching "searchresult = 0 AND newly_added = 1".
ZRManagedObjectsController::ObjectList newlyAddedPublications(ZRManagedObjectsController& publications);

// In one transaction of the controller's store: each newly added publication,
// loaded first when it is not, goes through processNewlyAddedPublication.
// Answers whether the transaction committed.
bool checkForNewlyAddedPublicationsSinceLastRun(ZRManagedObjectsController& publications,
    const ZRNotificationCenter& center);

// Null: nothing (NO). Otherwise, in a transaction: "newly_added" = NO, the
// publication saved and, once saved, the import notification posted for it
// (no user information). A failed save rolls back and posts nothing.
bool processNewlyAddedPublication(ZRManagedObjectsController& publications,
    const std::shared_ptr<ZRPublication>& publication, const ZRNotificationCenter& center);

} // namespace ZRQuotivaMethods
