/*
 * Creates review rows and finds them again by the publication they belong to. The class registers
 * itself under its name during static initialization, which is how the library coordinator can
 * hand out the shared instance. Queries go through the base controller's criteria on `object_id`,
 * and the objects that come back are narrowed to reviews. A new review starts without a
 * publication, so these lookups find it only after the caller has set `object_id` and saved again.
 */
#include "ZRFoundation/controllers/reviews/ZRReviewsController.h"

#include "ZRFoundation/model/annotations/ZRReview.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"

namespace {

// Runs during static initialization. `controllerClassName` is an inline variable defined earlier
// through the header, so it is already built when it is passed here.
const bool registered = ZRManagedObjectsController::registerConcreteControllerClass<ZRReviewsController>(
    ZRReviewsController::controllerClassName);

} // namespace

std::shared_ptr<ZRReviewsController> ZRReviewsController::sharedReviewsController()
{
    const std::shared_ptr<ZRLibraryStoreCoordinator> coordinator = ZRLibraryStoreCoordinator::defaultCoordinator();
    return coordinator
        ? std::dynamic_pointer_cast<ZRReviewsController>(coordinator->controllerOfClass(controllerClassName))
        : nullptr;
}

ZRReviewsController::ZRReviewsController(
    const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, bool registerForNotifications)
    : ZRManagedObjectsController(coordinator, &ZRReview::staticClass(), registerForNotifications, true)
{
    // Counts as a use of the constant, which keeps an unused-variable warning away.
    static_cast<void>(registered);
}

std::shared_ptr<ZRReview> ZRReviewsController::newReviewWithContent(
    const QString& content, const QString& comment, quint64 rating, qint64 privacyLevel, qint32 type)
{
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentStoreCoordinator();
    if (!coordinator)
        return nullptr;
    // `shared_from_this` requires that this controller is already owned by a shared_ptr, so this
    // cannot be called from the constructor.
    auto review = ZRManagedObject::newObject<ZRReview>(coordinator, shared_from_this());
    if (!review)
        return nullptr;
    review->setType(type);
    review->setContent(content);
    review->setComment(comment);
    review->setRating(qint64(rating));
    review->setPrivacy_level(privacyLevel);
    review->setDirty(true);
    review->save();
    // Follows the save, so that the values are set and saved by the time the review is announced.
    registerNewObjectWithContext(review);
    return review;
}

ZRReviewsController::ReviewList ZRReviewsController::reviews(const ObjectList& objects)
{
    ReviewList found;
    for (const std::shared_ptr<ZRManagedObject>& object : objects) {
        // Objects of another class are dropped; the order of the others is kept.
        if (auto review = std::dynamic_pointer_cast<ZRReview>(object))
            found.append(std::move(review));
    }
    return found;
}

ZRReviewsController::ReviewList ZRReviewsController::reviewsForPublication(
    const std::shared_ptr<ZRManagedObject>& publication)
{
    if (!publication)
        return {};
    return reviews(objectsForCriterium(QStringLiteral("object_id = ?"), {publication->uuid()}));
}

std::shared_ptr<ZRReview> ZRReviewsController::myReviewForPublication(
    const std::shared_ptr<ZRManagedObject>& publication)
{
    if (!publication || !publication->rowUID() || publication->uuid().isEmpty())
        return nullptr;
    // `value(0)` gives a null pointer for an empty list, where `first()` would need a check
    // beforehand.
    return reviews(objectsForCriterium(
                       QStringLiteral("object_id = ? AND is_mine == 1"), {publication->uuid()}, {}, {}, QStringLiteral("1")))
        .value(0);
}
