/*
 * Makes the usage controller once, in a function-local static that concurrent first callers wait
 * for. Registering for notifications is a separate step after make_shared, when a shared pointer
 * already owns the object and before a caller receives it.
 */
#include "ZRFoundation/controllers/ZRUsageController.h"

#include "ZRFoundation/model/object/ZRUsageEvent.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"

std::shared_ptr<ZRUsageController> ZRUsageController::sharedUsageController()
{
    static const std::shared_ptr<ZRUsageController> shared = [] {
        auto controller = std::make_shared<ZRUsageController>(ZRLibraryStoreCoordinator::defaultCoordinator(), true);
        controller->registerForNotifications();
        return controller;
    }();
    return shared;
}

ZRUsageController::ZRUsageController(
    const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, bool registerForNotifications)
    : ZRManagedObjectsController(coordinator, &ZRUsageEvent::staticClass(), registerForNotifications)
{ }
