#pragma once

#include "ZRFoundation/controllers/ZRManagedObjectsController.h"

#include <QList>
#include <QString>

#include <memory>

class ZRReview;

// The entity controller of "Review" rows: the reviews, ratings and comments
// attached to publications, among them the user's own review of each. Reviews
// read by any query are the live objects of its identity map; their additions
// and deletions are announced.
class ZRReviewsController : public ZRManagedObjectsController {
public:
    using ReviewList = QList<std::shared_ptr<ZRReview>>;

    static inline const QString controllerClassName = QStringLiteral("ZRReviewsController");

    // The controller of the default library store coordinator.
    static std::shared_ptr<ZRReviewsController> sharedReviewsController();

    ZRReviewsController(const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, bool registerForNotifications);

    QString className() const override { return controllerClassName; }

    // A stored review with the values, registered and announced as added. It
    // belongs to no publication and is not the user's own: the caller sets
    // `object_id` and `is_mine` and saves again.
    std::shared_ptr<ZRReview> newReviewWithContent(
        const QString& content, const QString& comment, quint64 rating, qint64 privacyLevel, qint32 type);

    // The reviews of the publication's uuid, in no particular order.
    ReviewList reviewsForPublication(const std::shared_ptr<ZRManagedObject>& publication);
    // The first of the user's own reviews of the publication; null without
    // a query for a publication never saved.
    std::shared_ptr<ZRReview> myReviewForPublication(const std::shared_ptr<ZRManagedObject>& publication);

private:
    static ReviewList reviews(const ObjectList& objects);
};
