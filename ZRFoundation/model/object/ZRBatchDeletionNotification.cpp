/*
 * Tells observers on the main thread about managed objects deleted together. One block posts the
 * batch notification and then, object by object, an announcement and a delete notification, so the
 * batch is seen before its single deletions. The two readers get the objects back from a batch and
 * recognise a single deletion that belongs to one.
 */
#include "ZRFoundation/model/object/ZRBatchDeletionNotification.h"

#include "ZRFoundation/model/object/ZRManagedObject.h"
#include "platform/dispatch/ZRMainThread.h"

namespace zr {

void postNotificationForDeletingManagedObjects(const ZRNotificationCenter& center,
    const QList<std::shared_ptr<ZRManagedObject>>& objects, const QVariantMap& userInfo)
{
    QVariantList references;
    references.reserve(objects.size());
    for (const std::shared_ptr<ZRManagedObject>& object : objects) {
        if (object)
            references.append(ZRObjectReference::variant(object));
    }
    // Null entries were skipped above, so a list of nothing but nulls posts nothing either.
    if (references.isEmpty())
        return;
    const ZRNotificationCenter* const target = &center;
    performOnMainThread([target, references, userInfo] {
        QVariantMap batch = userInfo;
        batch.insert(ZRDeletedManagedObjectsKey, references);
        target->post(ZRTomelyDidDeleteManagedObjectsNotification, QVariant(), batch);
        // Starts again from userInfo, so the single notifications carry the batch flag but not the
        // object list. For objects A and B the order is: batch, announce A, delete A, announce B,
        // delete B.
        QVariantMap single = userInfo;
        single.insert(ZRManagedObjectNotificationBatchKey, true);
        for (const QVariant& reference : references) {
            const auto object = ZRObjectReference::fromVariant(reference).shared<ZRManagedObject>();
            target->post(announcementNameForManagedObject(*object, QStringLiteral("delete")), reference, single);
            target->post(notificationNameForManagedObject(*object, QStringLiteral("delete")), reference, single);
        }
    });
}

QList<std::shared_ptr<ZRManagedObject>> managedObjects(const ZRNotification& notification)
{
    QList<std::shared_ptr<ZRManagedObject>> objects;
    if (notification.name() != ZRTomelyDidDeleteManagedObjectsNotification)
        return objects;
    for (const QVariant& reference : notification.userInfo().value(ZRDeletedManagedObjectsKey).toList()) {
        if (auto object = ZRObjectReference::fromVariant(reference).shared<ZRManagedObject>())
            objects.append(std::move(object));
    }
    return objects;
}

bool isBatchDeletion(const ZRNotification& notification)
{
    return notification.userInfo().value(ZRManagedObjectNotificationBatchKey).toBool();
}

} // namespace zr
