#pragma once

#include "ZRFoundation/model/object/ZRManagedObjectObserver.h"
#include "ZRFoundation/model/object/ZRModelType.h"
#include "platform/notifications/ZRNotificationCenter.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

class ZRManagedObject;
class ZRManagedObjectClass;

// Model-change notifications: what stored objects announce when they are added,
// imported, matched, updated, deleted or reloaded.
//
// Names follow one rule: "ZR_Tomely_" + "Did" (after the change) or "Will"
// (before a deletion) + the operation with its first letter capitalised + the
// class name of the model type without "ZR" + "_Notification", e.g.
// "ZR_Tomely_DidUpdatePublication_Notification",
// "ZR_Tomely_WillDeleteCitation_Notification",
// "ZR_Tomely_DidDelete_uuidPDF_Notification". The operations in use are "add",
// "import", "match", "update", "delete", "reload" and "delete_uuid".
//
// The object of a notification is the stored object, wrapped as a
// ZRManagedObject (zr::managedObject answers it); the reference keeps it alive
// until every observer has seen it. Every notification is delivered on the main
// thread: at once when posted there, otherwise queued without the poster
// waiting.

// User-information keys.
// Who caused the change (an integer; 1 for changes replayed from a sync merge).
inline const QString ZRManagedObjectNotificationSourceKey = QStringLiteral("zr_note_source");
// Why (an unsigned integer chosen by the poster: 1 import of a previous-version
// library, 2 merge).
inline const QString ZRManagedObjectNotificationIntentKey = QStringLiteral("zr_note_intent");
// The store coordinator the change comes from.
inline const QString ZRManagedObjectNotificationSourceInstance = QStringLiteral("zr_note_source_instance");
// The class name ("ZRPublication") of a row deleted by uuid.
inline const QString ZRManagedObjectNotificationClassKey = QStringLiteral("zr_class");
// The changed property names (a list of texts) of an update or reload.
inline const QString ZRTomelyPropertyKey = QStringLiteral("ZR_Tomely_Property_Key");
// A text naming who made an update (such as a manual edit of an author).
inline const QString ZRTomelySourceKey = QStringLiteral("ZR_Tomely_Source_Key");

// The reload notification of collections, which views observe by name.
inline const QString ZRTomelyDidReloadCollectionNotification
    = QStringLiteral("ZR_Tomely_DidReloadCollection_Notification");

// Posted once by the application as it quits, on the main thread, before its
// windows and libraries close; observers end their sessions with services.
inline const QString ZRTomelyQuitNotification = QStringLiteral("ZR_Tomely_Quit_Notification");

namespace zr {

// Names.
QString notificationNameForModelType(qint64 modelType, const QString& operationName);
QString announcementNameForModelType(qint64 modelType, const QString& operationName);
// The same for the object's own model type.
QString notificationNameForManagedObject(const ZRManagedObject& object, const QString& operationName);
QString announcementNameForManagedObject(const ZRManagedObject& object, const QString& operationName);

// Reading a notification.
// The stored object a notification is about; null for "delete_uuid"
// notifications and anything not posted by these helpers.
std::shared_ptr<ZRManagedObject> managedObject(const ZRNotification& notification);
// The integer under ZRManagedObjectNotificationSourceKey; 0 when absent.
qint64 source(const ZRNotification& notification);
// The number under ZRManagedObjectNotificationIntentKey; 0 when absent.
quint64 intent(const ZRNotification& notification);

// Posts ZRTomelyQuitNotification on the calling thread and returns once every
// observer has run.
void postTomelyQuitNotification(const ZRNotificationCenter& center);

// Posting. Each helper posts nothing for a null object.
// Posts `name` with the object as sender on the main thread (see above).
void dispatchNotificationName(const ZRNotificationCenter& center, const QString& name,
    const std::shared_ptr<ZRManagedObject>& managedObject, const QVariantMap& userInfo = {});

void postNotificationForAddingManagedObject(const ZRNotificationCenter& center,
    const std::shared_ptr<ZRManagedObject>& object, const QVariantMap& userInfo = {});
void postNotificationForImportingManagedObject(const ZRNotificationCenter& center,
    const std::shared_ptr<ZRManagedObject>& object, const QVariantMap& userInfo = {});
void postNotificationForReloadingManagedObject(const ZRNotificationCenter& center,
    const std::shared_ptr<ZRManagedObject>& object, const QVariantMap& userInfo = {});
// The reload notification with {ZRTomelyPropertyKey: [property]} or the names.
void postNotificationForReloadingManagedObject(
    const ZRNotificationCenter& center, const std::shared_ptr<ZRManagedObject>& object, const QString& property);
void postNotificationForReloadingManagedObject(
    const ZRNotificationCenter& center, const std::shared_ptr<ZRManagedObject>& object, const QStringList& properties);
// The did-delete notification (after the row is gone).
void postNotificationForDeletingManagedObject(const ZRNotificationCenter& center,
    const std::shared_ptr<ZRManagedObject>& object, const QVariantMap& userInfo = {});
// The will-delete announcement (before the row goes).
void postAnnouncementForDeletingManagedObject(const ZRNotificationCenter& center,
    const std::shared_ptr<ZRManagedObject>& object, const QVariantMap& userInfo = {});

void postNotificationForUpdatingManagedObject(const ZRNotificationCenter& center,
    const std::shared_ptr<ZRManagedObject>& object, const QVariantMap& userInfo = {});
// The update notification with {ZRTomelyPropertyKey: [property]} or the names,
// and with ZRTomelySourceKey when a source is given.
void postNotificationForUpdatingManagedObject(const ZRNotificationCenter& center,
    const std::shared_ptr<ZRManagedObject>& object, const QString& property, const QString& source = {});
void postNotificationForUpdatingManagedObject(const ZRNotificationCenter& center,
    const std::shared_ptr<ZRManagedObject>& object, const QStringList& properties, const QString& source = {});

// For a row deleted without a loaded object: when the class is given and the
// uuid is not empty, posts the "delete_uuid" notification of the class's model
// type with the uuid text as object and the user information plus
// ZRManagedObjectNotificationClassKey = the class name.
void postNotificationForDeletingManagedObjectOfType(const ZRNotificationCenter& center,
    const ZRManagedObjectClass* objectClass, const QString& uuid, const QVariantMap& userInfo = {});

// Observing. The centre holds observers weakly (see
// ZRFoundation/foundation/WeakObservers.h for the lifetime rule);
// zr::removeWeakObserver(center, observer) removes all registrations of an
// observer at once. Every registration is for any sender.
//
// The did-notification of one operation, handled by "did" + the capitalised
// operation + "ManagedObject" ("delete" reaches didDeleteManagedObject, never
// willDeleteManagedObject; "delete_uuid" reaches didDelete_UuidManagedObject).
// Throws ZRInvalidArgumentException for an operation without a handler.
void addObserver(ZRNotificationCenter& center, const std::shared_ptr<ZRManagedObjectObserver>& observer,
    qint64 modelType, const QString& operationName);
// The will-announcement of one operation ("delete": willDeleteManagedObject).
// Throws ZRInvalidArgumentException for an operation without a handler.
void addAnnouncementObserver(ZRNotificationCenter& center, const std::shared_ptr<ZRManagedObjectObserver>& observer,
    qint64 modelType, const QString& operationName);
// Add, import, match and update, and the delete announcement.
void addObserver(
    ZRNotificationCenter& center, const std::shared_ptr<ZRManagedObjectObserver>& observer, qint64 modelType);
// Add and update, and the delete announcement.
void addBasicObserver(
    ZRNotificationCenter& center, const std::shared_ptr<ZRManagedObjectObserver>& observer, qint64 modelType);

} // namespace zr
