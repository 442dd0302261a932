#pragma once

#include "ZRFoundation/storage/sqlite/ZRSQLiteManagedObjectResultSet.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>
#include <mutex>

class ZRManagedObject;
class ZRManagedObjectClass;
class ZRPersistentStoreCoordinator;

// The data-access controller of one entity on one store coordinator. Its
// identity map holds one live object per uuid, so every load of a row answers
// the object that callers already hold.
//
// Entity controllers derive from it, name their entity class and register a
// factory under their class name; the coordinator makes one controller per
// class on first request.
class ZRManagedObjectsController : public std::enable_shared_from_this<ZRManagedObjectsController> {
public:
    using Factory = std::function<std::shared_ptr<ZRManagedObjectsController>(
        const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, bool registerForNotifications)>;

    // The registry of controller classes by class name.
    static void registerControllerClass(const QString& className, Factory factory);
    static void unregisterControllerClass(const QString& className);
    // A new controller of the registered class, or null for an unknown class.
    static std::shared_ptr<ZRManagedObjectsController> makeControllerOfClass(const QString& className,
        const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, bool registerForNotifications);

    // The coordinator's controller of the entity's class ("ZR" + entity name),
    // or null when there is no such class, no coordinator or no controller class.
    static std::shared_ptr<ZRManagedObjectsController> controllerForEntity(
        const QString& entityName, const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator);

    ZRManagedObjectsController(const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator,
        const ZRManagedObjectClass* entityClass, bool registerForNotifications);
    virtual ~ZRManagedObjectsController();
    ZRManagedObjectsController(const ZRManagedObjectsController&) = delete;
    ZRManagedObjectsController& operator=(const ZRManagedObjectsController&) = delete;

    virtual QString className() const;
    // The class of the objects this controller keeps; null for none.
    const ZRManagedObjectClass* entityClass() const { return m_entityClass; }
    std::shared_ptr<ZRPersistentStoreCoordinator> persistentStoreCoordinator() const { return m_coordinator.lock(); }
    bool sendsNotifications() const { return m_sendsNotifications; }

    // Whether the controller keeps an identity map.
    virtual bool usesObjectContext() const { return true; }

    // For an object freshly read from a row: the live object of its uuid when
    // there is one; otherwise the fresh object, which then joins the map and gets
    // this controller and its coordinator. Objects of other classes, and every
    // object when there is no identity map, come back unchanged.
    std::shared_ptr<ZRManagedObject> objectForFetchedObject(const std::shared_ptr<ZRManagedObject>& fetched);

    // The live object of the uuid in the identity map, or null.
    std::shared_ptr<ZRManagedObject> cachedObjectWithUUID(const QString& uuid) const;
    // Every live object of the identity map.
    QList<std::shared_ptr<ZRManagedObject>> cachedObjects() const;

    // Empties the identity map.
    void resetObjectContext();
    // Drops the map entry of a uuid whose object has gone.
    void managedObjectWillDeallocate(const QString& uuid);

    // --- Lookups

    // The live object of the uuid, else the entity's row with that uuid (which
    // then becomes the live object). Null for an empty uuid, while the
    // coordinator's database is closed (even for an object in the map), and
    // when there is no such row.
    std::shared_ptr<ZRManagedObject> objectWithUUID(const QString& uuid);
    // The objects of the rows of a full SELECT. The rows' class is named by the
    // first table after " FROM "; rows already in memory answer their live
    // objects as they are. Empty when the query fails.
    QList<std::shared_ptr<ZRManagedObject>> objectsForSQL(const QString& sql, const QVariantList& arguments = {});
    // The same, but a live object is refilled from its row unless `filter`
    // (given the live and the freshly read object) answers NO.
    QList<std::shared_ptr<ZRManagedObject>> hydratedObjectsForSQL(const QString& sql,
        const ZRSQLiteManagedObjectResultSet::RehydrationFilter& filter, const QVariantList& arguments = {});

    // The object of the uuid through the controller of that class on the
    // library store the uuid belongs to (the non-resident one for its prefix,
    // else the default one). Null for no uuid.
    static std::shared_ptr<ZRManagedObject> objectWithUUID(const QString& uuid, const QString& controllerClassName);
    // For an identifier "<Entity>.<uuid>" whose entity is the one of the
    // controller class (as the default library store's controller of that
    // class names it): the object of the uuid, routed as objectWithUUID. Null
    // for any other shape or entity.
    static std::shared_ptr<ZRManagedObject> objectWithIdentifier(
        const QString& identifier, const QString& controllerClassName);
    // The controller class of an identifier "<Entity>.<uuid>" by its entity
    // part (the text before the first "."); empty for an entity without one.
    static QString controllerClassForIdentifier(const QString& identifier);

    // --- Deletion and deferred writes

    // While the coordinator is suspended only marks the object deletion-deferred
    // and answers YES. Otherwise marks it deleted, announces the coming
    // deletion, clears its caches and deletes its row by row id; then the
    // object leaves the identity map with the did-delete announcement. Answers
    // whether the row was deleted: NO for an object that never had a row (it
    // still leaves the map), and NO when the row could not be deleted, in which
    // case the object stays live and undeleted. Opens no transaction.
    virtual bool deleteObject(const std::shared_ptr<ZRManagedObject>& object);
    // The object is deleted: it leaves the identity map, and the did-delete
    // announcement is posted when this controller sends notifications.
    virtual void unregisterDeletedObjectFromContext(const std::shared_ptr<ZRManagedObject>& object);
    // Writes what the live objects deferred while the coordinator was
    // suspended, in one transaction: a deferred deletion through deleteObject
    // (both marks cleared), else a deferred save. When the transaction does not
    // commit, every mark is set again for the next pass. Answers whether every
    // write succeeded (YES when there was nothing to write).
    bool processDeferredWrites();

    // --- Hooks of the replay of merged changes (nothing here)

    // A link record of that uuid was deleted by the replay.
    virtual void ensureMappingRecordUUIDNotCached(const QString& uuid) { }
    // A link record was inserted or changed by the replay.
    virtual void ensureMappingRecordCurrent(const std::shared_ptr<ZRManagedObject>& linkObject) { }

private:
    std::weak_ptr<ZRPersistentStoreCoordinator> m_coordinator;
    const ZRManagedObjectClass* const m_entityClass;
    const bool m_sendsNotifications;
    mutable std::mutex m_objectContextLock;
    QHash<QString, std::weak_ptr<ZRManagedObject>> m_objectContext;
};
