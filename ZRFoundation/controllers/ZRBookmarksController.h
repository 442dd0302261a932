#pragma once

#include "ZRFoundation/controllers/ZRManagedObjectsController.h"

#include <QList>
#include <QString>

#include <memory>

// The entity controller of "Bookmark" rows: the bookmarks the user sets in an
// attached file. Bookmarks read by any query are the live objects of its
// identity map; their additions and deletions are announced.
class ZRBookmarksController : public ZRManagedObjectsController {
public:
    static inline const QString controllerClassName = QStringLiteral("ZRBookmarksController");

    // The controller of the default library store coordinator.
    static std::shared_ptr<ZRBookmarksController> sharedBookmarksController();

    ZRBookmarksController(
        const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, bool registerForNotifications);

    QString className() const override { return controllerClassName; }

    // The bookmarks of the file (`pdf_id` = its uuid); empty without a query
    // for a file that was never saved.
    ObjectList bookmarksForPDF(const std::shared_ptr<ZRManagedObject>& file);
};
