/*
 * Registers the bookmarks controller class by name at static initialization, finds the default
 * library store's instance under that same name, and looks up bookmarks by their PDF's uuid.
 */
#include "ZRFoundation/controllers/ZRBookmarksController.h"

#include "ZRFoundation/model/records/ZRBookmark.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"

namespace {

const bool registered = ZRManagedObjectsController::registerConcreteControllerClass<ZRBookmarksController>(
    ZRBookmarksController::controllerClassName);

} // namespace

std::shared_ptr<ZRBookmarksController> ZRBookmarksController::sharedBookmarksController()
{
    // Null when there is no default coordinator, and also when the controller it returns is not a
    // ZRBookmarksController.
    const std::shared_ptr<ZRLibraryStoreCoordinator> coordinator = ZRLibraryStoreCoordinator::defaultCoordinator();
    return coordinator
        ? std::dynamic_pointer_cast<ZRBookmarksController>(coordinator->controllerOfClass(controllerClassName))
        : nullptr;
}

ZRBookmarksController::ZRBookmarksController(
    const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, bool registerForNotifications)
    : ZRManagedObjectsController(coordinator, &ZRBookmark::staticClass(), registerForNotifications, true)
{
    static_cast<void>(registered);
}

ZRManagedObjectsController::ObjectList ZRBookmarksController::bookmarksForPDF(
    const std::shared_ptr<ZRManagedObject>& file)
{
    // A null file or one whose row UID is 0 gives an empty list without running the query.
    if (!file || !file->rowUID())
        return {};
    return objectsForCriterium(QStringLiteral("pdf_id = ?"), {file->uuid()});
}
