/*
 * Composes the names of model-change notifications, posts them and connects observers to them.
 * Posters and observers get a name through the same modelName function, so the two sides meet as
 * long as model type and operation agree. The did-notifications of loaded objects go through
 * postDid, which drops a null object and hands the rest to dispatchNotificationName for delivery
 * on the main thread. Registration first turns the operation into a handler of
 * ZRManagedObjectObserver, then adds that handler weakly under the composed name. The memo of
 * composed names is kept per thread, so it needs no lock.
 */
#include "ZRFoundation/model/object/ZRModelNotifications.h"

#include "ZRFoundation/foundation/WeakObservers.h"
#include "ZRFoundation/model/object/ZRManagedObject.h"
#include "platform/core/ZRExceptions.h"
#include "platform/core/ZRThreadOwned.h"

#include <QHash>

namespace zr {

namespace {

// Changes the first letter alone, so "delete_uuid" becomes "Delete_uuid", and "add" and "Add" end
// in the same name.
QString capitalizedOperation(const QString& operationName)
{
    if (operationName.isEmpty())
        return operationName;
    return operationName.left(1).toUpper() + operationName.mid(1);
}

// For "Did", "reload" and the class ZRCitation the result is
// ZR_Tomely_DidReloadCitation_Notification. The three texts go into one arg() call, so a percent
// sign inside an operation name is not taken for a placeholder.
QString composedModelName(const QString& tense, qint64 modelType, const QString& operationName)
{
    // Class names all begin with the two-letter prefix "ZR".
    const QString className = classNameForModelType(modelType).mid(2);
    return QStringLiteral("ZR_Tomely_%1%2%3_Notification").arg(tense, capitalizedOperation(operationName), className);
}

// The operation is kept as the caller wrote it, so "add" and "Add" fill two entries with the same
// composed name.
struct ModelNameKey {
    QString tense;
    qint64 modelType = 0;
    QString operationName;
    bool operator==(const ModelNameKey&) const = default;
};

// Covers the same three fields as operator==, so equal keys hash alike, which QHash relies on. It
// lives in the key's namespace so that argument-dependent lookup finds it.
size_t qHash(const ModelNameKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.tense, key.modelType, key.operationName);
}

// Every object stored announces itself under such a name, and a store makes
// thousands a second: each thread composes a name once.
QString modelName(const QString& tense, qint64 modelType, const QString& operationName)
{
    using Names = QHash<ModelNameKey, QString>;
    Names* names = threadOwned<Names>();
    if (!names)
        return composedModelName(tense, modelType, operationName);
    ModelNameKey key{tense, modelType, operationName};
    if (const auto found = names->constFind(key); found != names->constEnd())
        return *found;
    // Operation names come from code, but nothing stops a caller from
    // making them up: the memo stays small either way.
    if (names->size() > 512)
        names->clear();
    // The size is tested before the insert, so a thread holds at most 513 names: with 513 present
    // the next new key clears them all and leaves 1.
    QString name = composedModelName(tense, modelType, operationName);
    names->insert(std::move(key), name);
    return name;
}

using Handler = void (ZRManagedObjectObserver::*)(const ZRNotification&);

// The operation is capitalised before comparing, so "add" and "Add" both match, while
// "delete_UUID" does not match "Delete_uuid" and throws. A new operation needs a case here before
// it can be observed, although a name for it can already be composed.
Handler didHandler(const QString& operationName)
{
    const QString operation = capitalizedOperation(operationName);
    if (operation == QLatin1String("Add"))
        return &ZRManagedObjectObserver::didAddManagedObject;
    if (operation == QLatin1String("Import"))
        return &ZRManagedObjectObserver::didImportManagedObject;
    if (operation == QLatin1String("Match"))
        return &ZRManagedObjectObserver::didMatchManagedObject;
    if (operation == QLatin1String("Update"))
        return &ZRManagedObjectObserver::didUpdateManagedObject;
    if (operation == QLatin1String("Delete"))
        return &ZRManagedObjectObserver::didDeleteManagedObject;
    if (operation == QLatin1String("Reload"))
        return &ZRManagedObjectObserver::didReloadManagedObject;
    if (operation == QLatin1String("Delete_uuid"))
        return &ZRManagedObjectObserver::didDelete_UuidManagedObject;
    throw ZRInvalidArgumentException(
        QStringLiteral("No model-change handler for the operation '%1'").arg(operationName));
}

// Deletion is the one operation with an announcement handler; any other text throws, even one that
// didHandler accepts.
Handler willHandler(const QString& operationName)
{
    if (capitalizedOperation(operationName) == QLatin1String("Delete"))
        return &ZRManagedObjectObserver::willDeleteManagedObject;
    throw ZRInvalidArgumentException(
        QStringLiteral("No model-change announcement handler for the operation '%1'").arg(operationName));
}

void postDid(const ZRNotificationCenter& center, const std::shared_ptr<ZRManagedObject>& object,
    const QString& operationName, const QVariantMap& userInfo)
{
    if (!object)
        return;
    dispatchNotificationName(center, notificationNameForManagedObject(*object, operationName), object, userInfo);
}

// The property key is present even when the list is empty, whereas the source key is left out for
// an empty source.
QVariantMap propertyUserInfo(const QStringList& properties, const QString& source)
{
    QVariantMap userInfo{{ZRTomelyPropertyKey, properties}};
    if (!source.isEmpty())
        userInfo.insert(ZRTomelySourceKey, source);
    return userInfo;
}

// Tests for null and not for empty: QString() gives an empty list, but "" gives a list holding one
// empty name.
QStringList oneProperty(const QString& property)
{
    return property.isNull() ? QStringList() : QStringList{property};
}

} // namespace

QString notificationNameForModelType(qint64 modelType, const QString& operationName)
{
    return modelName(QStringLiteral("Did"), modelType, operationName);
}

QString announcementNameForModelType(qint64 modelType, const QString& operationName)
{
    return modelName(QStringLiteral("Will"), modelType, operationName);
}

QString notificationNameForManagedObject(const ZRManagedObject& object, const QString& operationName)
{
    return notificationNameForModelType(object.modelType(), operationName);
}

QString announcementNameForManagedObject(const ZRManagedObject& object, const QString& operationName)
{
    return announcementNameForModelType(object.modelType(), operationName);
}

std::shared_ptr<ZRManagedObject> managedObject(const ZRNotification& notification)
{
    return notification.sharedObject<ZRManagedObject>();
}

qint64 source(const ZRNotification& notification)
{
    return notification.userInfo().value(ZRManagedObjectNotificationSourceKey).toLongLong();
}

quint64 intent(const ZRNotification& notification)
{
    return notification.userInfo().value(ZRManagedObjectNotificationIntentKey).toULongLong();
}

void postTomelyQuitNotification(const ZRNotificationCenter& center)
{
    center.post(ZRTomelyQuitNotification);
}

// A null object is not filtered here: the notification goes out with an invalid object. postDid
// and postAnnouncementForDeletingManagedObject test for null before they call this.
void dispatchNotificationName(const ZRNotificationCenter& center, const QString& name,
    const std::shared_ptr<ZRManagedObject>& managedObject, const QVariantMap& userInfo)
{
    // Wrapped as exactly ZRManagedObject, the one type observers ask for; the
    // retaining reference keeps the object alive while the post is queued.
    const QVariant object = managedObject ? ZRObjectReference::variant(managedObject) : QVariant();
    center.postOnMainThread(name, object, userInfo);
}

void postNotificationForAddingManagedObject(
    const ZRNotificationCenter& center, const std::shared_ptr<ZRManagedObject>& object, const QVariantMap& userInfo)
{
    postDid(center, object, QStringLiteral("add"), userInfo);
}

void postNotificationForImportingManagedObject(
    const ZRNotificationCenter& center, const std::shared_ptr<ZRManagedObject>& object, const QVariantMap& userInfo)
{
    postDid(center, object, QStringLiteral("import"), userInfo);
}

void postNotificationForReloadingManagedObject(
    const ZRNotificationCenter& center, const std::shared_ptr<ZRManagedObject>& object, const QVariantMap& userInfo)
{
    postDid(center, object, QStringLiteral("reload"), userInfo);
}

// The single name travels as a list, so observers read ZRTomelyPropertyKey the same way for one
// property or many.
void postNotificationForReloadingManagedObject(
    const ZRNotificationCenter& center, const std::shared_ptr<ZRManagedObject>& object, const QString& property)
{
    postDid(center, object, QStringLiteral("reload"), propertyUserInfo(oneProperty(property), {}));
}

void postNotificationForReloadingManagedObject(
    const ZRNotificationCenter& center, const std::shared_ptr<ZRManagedObject>& object, const QStringList& properties)
{
    postDid(center, object, QStringLiteral("reload"), propertyUserInfo(properties, {}));
}

void postNotificationForDeletingManagedObject(
    const ZRNotificationCenter& center, const std::shared_ptr<ZRManagedObject>& object, const QVariantMap& userInfo)
{
    postDid(center, object, QStringLiteral("delete"), userInfo);
}

// Uses the "Will" name, so it does not pass through postDid and carries its own null check. Call
// it before the row is deleted, and on the main thread if observers must have run by the time it
// returns.
void postAnnouncementForDeletingManagedObject(
    const ZRNotificationCenter& center, const std::shared_ptr<ZRManagedObject>& object, const QVariantMap& userInfo)
{
    if (!object)
        return;
    dispatchNotificationName(
        center, announcementNameForManagedObject(*object, QStringLiteral("delete")), object, userInfo);
}

void postNotificationForUpdatingManagedObject(
    const ZRNotificationCenter& center, const std::shared_ptr<ZRManagedObject>& object, const QVariantMap& userInfo)
{
    postDid(center, object, QStringLiteral("update"), userInfo);
}

void postNotificationForUpdatingManagedObject(const ZRNotificationCenter& center,
    const std::shared_ptr<ZRManagedObject>& object, const QString& property, const QString& source)
{
    postDid(center, object, QStringLiteral("update"), propertyUserInfo(oneProperty(property), source));
}

void postNotificationForUpdatingManagedObject(const ZRNotificationCenter& center,
    const std::shared_ptr<ZRManagedObject>& object, const QStringList& properties, const QString& source)
{
    postDid(center, object, QStringLiteral("update"), propertyUserInfo(properties, source));
}

void postNotificationForDeletingManagedObjectOfType(const ZRNotificationCenter& center,
    const ZRManagedObjectClass* objectClass, const QString& uuid, const QVariantMap& userInfo)
{
    if (!objectClass || uuid.isEmpty())
        return;
    // The copy lets the class name be added; it replaces any value the caller put under the same
    // key.
    QVariantMap info = userInfo;
    info.insert(ZRManagedObjectNotificationClassKey, objectClass->className());
    // The object here is plain uuid text, so observers must read the uuid itself and cannot get a
    // loaded object from managedObject().
    center.postOnMainThread(
        notificationNameForModelType(objectClass->modelType(), QStringLiteral("delete_uuid")), uuid, info);
}

void addObserver(ZRNotificationCenter& center, const std::shared_ptr<ZRManagedObjectObserver>& observer,
    qint64 modelType, const QString& operationName)
{
    // The handler is looked up first, so an unknown operation throws before anything is
    // registered.
    const Handler handler = didHandler(operationName);
    addWeakObserver(center, observer, notificationNameForModelType(modelType, operationName), handler);
}

void addAnnouncementObserver(ZRNotificationCenter& center, const std::shared_ptr<ZRManagedObjectObserver>& observer,
    qint64 modelType, const QString& operationName)
{
    const Handler handler = willHandler(operationName);
    addWeakObserver(center, observer, announcementNameForModelType(modelType, operationName), handler);
}

// Makes five registrations. Reloads, completed deletions and deletions by uuid are not among them
// and need their own addObserver call with the operation name.
void addObserver(
    ZRNotificationCenter& center, const std::shared_ptr<ZRManagedObjectObserver>& observer, qint64 modelType)
{
    for (const char* operation : {"add", "import", "match", "update"})
        addObserver(center, observer, modelType, QLatin1String(operation));
    addAnnouncementObserver(center, observer, modelType, QStringLiteral("delete"));
}

// Makes three registrations; an object that is imported or matched reaches such an observer only
// if an "add" or "update" is posted for it as well.
void addBasicObserver(
    ZRNotificationCenter& center, const std::shared_ptr<ZRManagedObjectObserver>& observer, qint64 modelType)
{
    for (const char* operation : {"add", "update"})
        addObserver(center, observer, modelType, QLatin1String(operation));
    addAnnouncementObserver(center, observer, modelType, QStringLiteral("delete"));
}

} // namespace zr
