#pragma once

#include "ZRFoundation/model/object/ZRModelNotifications.h"

#include <QList>

#include <memory>

// One notification for a batch of rows deleted together (emptying the trash):
// its user information holds every deleted stored object under
// ZRDeletedManagedObjectsKey, in deletion order.
//
// Observers written for single deletions need no change: when the batch is
// delivered on the main thread, each object of it is then announced to them
// there at once, will-delete and did-delete, with
// ZRManagedObjectNotificationBatchKey in the user information. The batch
// waits in the main queue as one entry however many objects it holds, and the
// rows hanging on each object (its sync events among them) went in the same
// transaction as the object.
inline const QString ZRTomelyDidDeleteManagedObjectsNotification
    = QStringLiteral("ZR_Tomely_DidDeleteManagedObjects_Notification");
inline const QString ZRDeletedManagedObjectsKey = QStringLiteral("zr_deleted_objects");
inline const QString ZRManagedObjectNotificationBatchKey = QStringLiteral("zr_note_batch");

namespace zr {

// Delivers the batch on the main thread (at once when called there), then the
// per-object announcements. Nothing for an empty list. The centre must outlive
// the delivery (the default centre does).
void postNotificationForDeletingManagedObjects(const ZRNotificationCenter& center,
    const QList<std::shared_ptr<ZRManagedObject>>& objects, const QVariantMap& userInfo = {});
// The deleted objects of a batch notification; empty for any other.
QList<std::shared_ptr<ZRManagedObject>> managedObjects(const ZRNotification& notification);
// Whether a per-object delete notification comes from a batch.
bool isBatchDeletion(const ZRNotification& notification);

} // namespace zr
