#pragma once

#include "ZRFoundation/controllers/ZRManagedObjectMap.h"
#include "ZRFoundation/foundation/ClassRegistry.h"
#include "ZRFoundation/foundation/ZRDatabaseObserver.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteManagedObjectResultSet.h"
#include "platform/core/ZRError.h"
#include "platform/core/ZRExceptions.h"
#include "platform/dispatch/ZRDispatch.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class ZRManagedObject;
class ZRManagedObjectClass;
class ZRNotification;
class ZRPersistentStoreCoordinator;

// A programming error: an action the controllers never allow (asking for a
// controller while one is being built on the same thread, for one).
class ZRProhibitedActionException : public ZRException {
public:
    explicit ZRProhibitedActionException(const QString& reason) : ZRException("ZRProhibitedActionException", reason) { }
};

// A programming error: a sync-event subtype an operation does not handle.
class ZRUnexpectedSyncEventSubtypeException : public ZRException {
public:
    explicit ZRUnexpectedSyncEventSubtypeException(const QString& reason)
        : ZRException("ZRUnexpectedSyncEventSubtypeException", reason)
    { }
};

// The data-access controller of one entity on one store coordinator. Its
// identity map (ZRManagedObjectMap) holds one live object per row, so every load
// of a row answers the object that callers already hold, and a live object
// changed in memory keeps its values when its row is read again.
//
// Entity controllers derive from it, name their entity class and register a
// factory under their class name; the coordinator makes one controller per
// class on first request (makeControllerOfClass, which then registers the new
// controller for notifications when asked to). Nobody may ask for a controller
// while a controller is being built on the same thread: that raises
// ZRProhibitedActionException, so the controller table is never re-entered.
//
// The identity map of the plain base holds its objects weakly (an object lives
// while someone holds it); the system's entity controllers ask for a strong map,
// which keeps every live object until it is deleted or the map is reset, so a
// save or deletion deferred while the coordinator is suspended is never lost.
//
// Threads: lookups, saves and deletions may be called from any thread; the map
// serialises itself and the coordinator serialises statements and
// transactions. The three serial queues (publicQueue, observationQueue,
// postQueue) are for subclasses; runSync on them runs a step at once when the
// caller is already on that queue, so nested synchronous work never deadlocks.
class ZRManagedObjectsController : public std::enable_shared_from_this<ZRManagedObjectsController>,
                                   public ZRDatabaseObserver {
public:
    using Factory = std::function<std::shared_ptr<ZRManagedObjectsController>(
        const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, bool registerForNotifications)>;
    using ObjectList = QList<std::shared_ptr<ZRManagedObject>>;

    // The registry of controller classes by class name.
    static void registerControllerClass(const QString& className, Factory factory);
    static void unregisterControllerClass(const QString& className);
    // The whole registry, and putting back one taken before: code that stands
    // in classes of its own for a while leaves the registry as it found it.
    static QHash<QString, Factory> registeredControllerClasses();
    static void setRegisteredControllerClasses(QHash<QString, Factory> factories);
    // Registers `Controller` (constructed from a coordinator and the
    // registration flag) under its class name, and as an entity controller
    // class for the code that acts on every one. For a static initialiser.
    template <class Controller> static bool registerConcreteControllerClass(const QString& className)
    {
        registerControllerClass(className,
            [](const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, bool registerForNotifications) {
                return std::make_shared<Controller>(coordinator, registerForNotifications);
            });
        zr::registerClass(className, QStringLiteral("ZRManagedObjectsController"));
        return true;
    }
    // A new controller of the registered class, or null for an unknown class;
    // registered for notifications (registerForNotifications) when asked.
    // Raises ZRProhibitedActionException when called while another controller
    // is being built on this thread.
    static std::shared_ptr<ZRManagedObjectsController> makeControllerOfClass(const QString& className,
        const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, bool registerForNotifications);

    // The coordinator's controller of the entity's class ("ZR" + entity name),
    // or null when there is no such class, no coordinator or no controller class.
    static std::shared_ptr<ZRManagedObjectsController> controllerForEntity(
        const QString& entityName, const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator);

    // `strongObjectContext`: whether the identity map holds its objects
    // strongly (see above).
    ZRManagedObjectsController(const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator,
        const ZRManagedObjectClass* entityClass, bool registerForNotifications, bool strongObjectContext = false);
    ~ZRManagedObjectsController() override;
    ZRManagedObjectsController(const ZRManagedObjectsController&) = delete;
    ZRManagedObjectsController& operator=(const ZRManagedObjectsController&) = delete;

    virtual QString className() const;
    // The class of the objects this controller keeps; null for none.
    const ZRManagedObjectClass* entityClass() const { return m_entityClass; }
    // The entity (table) name; "ManagedObject" without an entity class.
    QString entityName() const;
    // The model type number of the entity; -1 without an entity class.
    qint64 modelType() const;
    std::shared_ptr<ZRPersistentStoreCoordinator> persistentStoreCoordinator() const { return m_coordinator.lock(); }
    // Whether additions and deletions are announced.
    virtual bool sendsNotifications() const { return m_sendsNotifications; }
    bool registeredForNotifications() const { return m_registeredForNotifications.load(); }
    // Whether the controller keeps an identity map.
    virtual bool usesObjectContext() const { return true; }
    // NO: objects leave the map as they are deallocated.
    virtual bool objectContextIsStrong() const { return m_objectMap->objectContextIsStrong(); }
    // The WHERE condition that selects "all" objects of the controller.
    virtual QString criteriumForAllObjects() const { return QStringLiteral("1"); }

    // The table's column names from the coordinator's schema (empty without one).
    QStringList entityProperties() const;

    const ZRManagedObjectMap& objectMap() const { return *m_objectMap; }
    ZRManagedObjectMap& objectMap() { return *m_objectMap; }

    // --- Queues ("com.halvorsek.tomely.<class name>.client", ".observe", ".post")

    const ZRDispatchQueue& publicQueue() const;
    const ZRDispatchQueue& observationQueue() const;
    const ZRDispatchQueue& postQueue() const;
    // Runs the step synchronously on one of the three queues, at once when the
    // caller already runs on it.
    void runSync(const ZRDispatchQueue& queue, const ZRDispatchBlock& step) const;
    // Returns once every step queued on publicQueue before has run (at once
    // when called from a step on publicQueue).
    void waitUntilClean() const;

    // --- Notifications

    // Registers the controller for the four database notifications of the
    // default centre; subclasses extend it, calling this first. Called by
    // makeControllerOfClass once the controller is shared.
    virtual void registerForNotifications();
    // Whether a model-change notification concerns this controller's
    // coordinator: YES without user information; by the source instance it
    // names; else by the coordinator of the stored object it carries (YES for
    // an object without one, and for anything else).
    bool shouldHandleNotification(const ZRNotification& notification) const;
    void databaseWillChange(const ZRNotification& notification) override;

    // --- Identity map

    // For an object freshly read from a row: the live object of its uuid when
    // there is one; otherwise the fresh object, which then joins the map and gets
    // this controller and its coordinator. Objects of other classes, and every
    // object when there is no identity map, come back unchanged.
    std::shared_ptr<ZRManagedObject> objectForFetchedObject(const std::shared_ptr<ZRManagedObject>& fetched);

    // The identity map only, no database access.
    std::shared_ptr<ZRManagedObject> cachedObjectWithUUID(const QString& uuid) const;
    std::shared_ptr<ZRManagedObject> cachedObjectWithRowUID(std::optional<qint64> rowUID) const;
    ObjectList cachedObjects() const;
    QList<qint64> allCachedRowUIDs() const { return m_objectMap->allRowUIDs(); }
    QList<QString> allCachedUUIDs() const { return m_objectMap->allUUIDs(); }
    QHash<QString, std::shared_ptr<ZRManagedObject>> allCachedObjectsByUUID() const;
    QHash<QString, ObjectList> allCachedObjectsByParentUUID() const;

    // Empties the identity map (when the controller keeps one); subclasses
    // extend it to drop their own caches.
    virtual void resetObjectContext();
    // Drops the map entry of a uuid whose object has gone (weak maps).
    void managedObjectWillDeallocate(const QString& uuid);

    // A new stored object joins the map and is announced as added.
    virtual void registerNewObjectWithContext(const std::shared_ptr<ZRManagedObject>& object);
    // The object is deleted: it leaves the identity map, and the did-delete
    // announcement is posted when this controller sends notifications.
    virtual void unregisterDeletedObjectFromContext(const std::shared_ptr<ZRManagedObject>& object);
    // The object's row was removed behind this controller (by a merge, whose
    // replay announces it): the object is marked deleted and leaves the
    // identity map, and nothing is written or announced again.
    void forgetRemovedObject(const std::shared_ptr<ZRManagedObject>& object);
    // For the "delete_uuid" handlers: a replayed deletion (source 1) of a live
    // object only forgets it; answers whether it was one.
    bool forgetIfReplayedDeletion(const ZRNotification& notification, const std::shared_ptr<ZRManagedObject>& object);

    // --- Lookups (never report errors: a failing query answers nothing)

    // The live object of the uuid, else the entity's row with that uuid (which
    // then becomes the live object). Null for an empty uuid, while the
    // coordinator's database is closed (even for an object in the map), and
    // when there is no such row.
    std::shared_ptr<ZRManagedObject> objectWithUUID(const QString& uuid);
    // The live object of the row id, else the row read by id (which then
    // becomes the live object); null for no id or no such row.
    virtual std::shared_ptr<ZRManagedObject> objectWithID(std::optional<qint64> rowUID);
    // objectWithID for each id in order; ids that give nothing are skipped.
    ObjectList objectsWithIDs(const QList<qint64>& rowUIDs);
    // Rows created at or after the date, newest first; every row without one.
    ObjectList objectsAddedSinceDate(const QDateTime& date);
    ObjectList allObjects();
    // Rows of the entity meeting criteriumForAllObjects: 0 when the count
    // fails, null without a connection.
    std::optional<qint64> objectCount();
    bool objectExistsWithUUID(const QString& uuid);

    // The one criterion query: "SELECT * FROM <entity>" with " WHERE ",
    // " ORDER BY " and " LIMIT " clauses each when given; values are bound in
    // that order.
    ObjectList objectsForCriterium(const QString& criterium, const QVariantList& criteriumValues = {},
        const QString& sortOrder = {}, const QVariantList& sortValues = {}, const QString& limit = {});
    // The objects of the rows of a full SELECT. The rows' class is named by the
    // first table after " FROM "; rows already in memory answer their live
    // objects as they are. Empty when the query fails.
    ObjectList objectsForSQL(const QString& sql, const QVariantList& arguments = {});
    // The same, but a live object is refilled from its row unless `filter`
    // (given the live and the freshly read object) answers NO.
    ObjectList hydratedObjectsForSQL(const QString& sql, const ZRSQLiteManagedObjectResultSet::RehydrationFilter& filter,
        const QVariantList& arguments = {});

    // --- Lookups by sync event (identifiers the objects carry elsewhere)

    // The object whose online-service identifier is `identifier` (stored as
    // "<Entity>.<identifier>"); null for an empty identifier.
    std::shared_ptr<ZRManagedObject> objectWithQorvaID(const QString& identifier);
    ObjectList objectsWithQorvaID(const QString& identifier);
    bool objectExistsWithQorvaID(const QString& identifier);
    // Objects without an online-service identifier, leaving out those of
    // privacy level 999.
    ObjectList objectsWithoutQorvaID();
    // A null source matches every source (one answer per matching row).
    std::shared_ptr<ZRManagedObject> objectWithExternalID(const QString& identifier, const QString& source = {});
    std::shared_ptr<ZRManagedObject> objectWithRepositoryID(const QString& identifier, const QString& source = {});
    ObjectList objectsWithExternalID(const QString& identifier, const QString& source = {});
    ObjectList objectsWithRepositoryID(const QString& identifier, const QString& source = {});
    ObjectList objectsWithExternalURL(const QString& url, const QString& source = {});
    ObjectList objectsWithRemoteID(const QString& remoteID, qint32 subtype, const QString& source = {});
    // Every external identifier of the source that an object of this entity
    // carries, mapped to that object's uuid, in one query and without loading
    // the objects; when several objects carry one identifier, the one that
    // recorded it first answers.
    QHash<QString, QString> uuidsByExternalID(const QString& source);
    // Loads every object of the controller and gives each owner the events of
    // the subtype (0, 10 or 20) it has, newest first; owners without any keep
    // their cache. Another subtype raises ZRUnexpectedSyncEventSubtypeException.
    void refreshCachedSyncEventsOfSubtype(qint32 subtype);
    void refreshCachedRepositoryIDs() { refreshCachedSyncEventsOfSubtype(0); }
    void refreshCachedExternalIDs() { refreshCachedSyncEventsOfSubtype(10); }
    void refreshCachedExternalURLs() { refreshCachedSyncEventsOfSubtype(20); }

    // --- Class-level lookups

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
    // The controller class of a model type; empty for a number without one
    // (sync, usage and link entities among them).
    static QString controllerClassForModelType(qint64 modelType);
    // The shared controller of that class: the default library store's, the
    // queue-event store's for queue and fetch events, the style store's for
    // publication styles. Null for a number without a controller class.
    static std::shared_ptr<ZRManagedObjectsController> sharedControllerForModelType(qint64 modelType);

    // The controller of that class on this controller's own coordinator.
    std::shared_ptr<ZRManagedObjectsController> controllerOfClass(const QString& className) const;
    std::shared_ptr<ZRManagedObjectsController> publicationsController() const;
    std::shared_ptr<ZRManagedObjectsController> authorsController() const;
    std::shared_ptr<ZRManagedObjectsController> collectionsController() const;
    std::shared_ptr<ZRManagedObjectsController> keywordsController() const;
    std::shared_ptr<ZRManagedObjectsController> pdfsController() const;
    std::shared_ptr<ZRManagedObjectsController> reviewsController() const;
    std::shared_ptr<ZRManagedObjectsController> annotationsController() const;
    std::shared_ptr<ZRManagedObjectsController> bookmarksController() const;
    std::shared_ptr<ZRManagedObjectsController> syncController() const;

    // --- Persistent copies and saving

    // A stored copy of a temporary object (imports, search results) under the
    // given uuid or a new one: its extensible properties, properties and values,
    // subsection and analytics flag; an online-service identifier kept among
    // its temporary properties becomes its stored one. The copy is saved and,
    // unless the map knows its uuid already, registered and announced. A copy
    // the library refuses (its save fails) is not one: null, nothing
    // registered, and the save's error in `error`. A save the coordinator
    // defers counts as done.
    virtual std::shared_ptr<ZRManagedObject> createPersistentCopy(
        const std::shared_ptr<ZRManagedObject>& object, const QString& uuid = {}, ZRError* error = nullptr);
    // The copy as createPersistentCopy makes it (under a new uuid), in the
    // map but neither written nor announced: for a caller that links other
    // records to it first and then writes its whole row once, with
    // saveUnsavedPersistentCopy, inside the same transaction. A copy that is
    // never written must be taken out of the map again. What the copy derives
    // from its related records is left to that caller too (see
    // ZRManagedObject::takeValuesOfTemporaryObject). `prepared`: the copy
    // preparedPersistentCopy made of the same object, taken as it is.
    std::shared_ptr<ZRManagedObject> unsavedPersistentCopy(
        const std::shared_ptr<ZRManagedObject>& object, const std::shared_ptr<ZRManagedObject>& prepared = nullptr);
    // The copy unsavedPersistentCopy makes of a temporary object, made ahead
    // on any thread (while an importer reads its next records): nothing is
    // written, registered or announced until unsavedPersistentCopy takes it.
    std::shared_ptr<ZRManagedObject> preparedPersistentCopy(const std::shared_ptr<ZRManagedObject>& object);
    // Saves such a copy and announces it when this save wrote its first row.
    bool saveUnsavedPersistentCopy(const std::shared_ptr<ZRManagedObject>& copy, ZRError* error = nullptr);
    // Called by createPersistentCopy once the copy holds the source's values
    // and before its first save, so values a subclass derives from the source
    // go into the row's insert instead of a second write.
    virtual void prepareCopyForSaving(
        const std::shared_ptr<ZRManagedObject>& copy, const std::shared_ptr<ZRManagedObject>& source)
    {
        static_cast<void>(copy);
        static_cast<void>(source);
    }
    // The object itself when this controller controls it; else its persistent
    // copy, given the subsection when one is named.
    virtual std::shared_ptr<ZRManagedObject> findOrCreateEquivalent(
        const std::shared_ptr<ZRManagedObject>& object, const QString& subsection = {});
    // Sends save to every live object (each writes only what changed).
    void save();

    // --- Deletion and deferred writes

    // While the coordinator is suspended only marks the object deletion-deferred
    // and answers YES. Otherwise marks it deleted, announces the coming
    // deletion, clears its caches and deletes its row by row id; then the
    // object leaves the identity map with the did-delete announcement. Answers
    // whether the row was deleted: NO for an object that never had a row (it
    // still leaves the map), and NO when the row could not be deleted, in which
    // case the object stays live and undeleted. Opens no transaction.
    virtual bool deleteObject(const std::shared_ptr<ZRManagedObject>& object);
    // The live object of the uuid through deleteObject; else the row by uuid,
    // without loading it and without announcements.
    bool deleteObjectWithUUID(const QString& uuid);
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

protected:
    // An online-service identifier kept among the object's temporary
    // properties becomes its stored one, as a persistent copy takes it over.
    static void takeQorvaIDFromTemporaryProperties(ZRManagedObject& object);
    // Writes a new object's first row and, unless the map knows its uuid
    // already, registers and announces it; `madeUUID`: its uuid was made for
    // it, so no stored identifier can name it. NO (and nothing registered)
    // when the row was refused, with the save's error in `error`.
    bool insertNewObject(const std::shared_ptr<ZRManagedObject>& object, bool madeUUID, ZRError* error = nullptr);
    // Runs the step in one transaction of the coordinator; a throw inside rolls
    // it back and releases the coordinator's lock before it reaches the caller.
    // NO without a coordinator or when the transaction did not commit.
    bool inTransaction(const std::function<bool()>& step) const;
    // This controller, shared.
    std::shared_ptr<ZRManagedObjectsController> sharedController();

private:
    struct Queues {
        ZRDispatchQueue client;
        ZRDispatchQueue observe;
        ZRDispatchQueue post;
    };
    const Queues& queues() const;
    // A new object of this controller holding the temporary object's values,
    // as the persistent copies start; nothing is written (the online-service
    // identifier of its temporary properties, stored beside the row, is taken
    // over by the caller). `relationsFollow`: see
    // ZRManagedObject::takeValuesOfTemporaryObject.
    std::shared_ptr<ZRManagedObject> copyOfTemporaryValues(
        const std::shared_ptr<ZRManagedObject>& object, const QString& uuid, bool relationsFollow);
    ObjectList objectsJoinedToSyncEvents(const QString& conditions, const QVariantList& values, bool single);

    std::weak_ptr<ZRPersistentStoreCoordinator> m_coordinator;
    const ZRManagedObjectClass* const m_entityClass;
    const bool m_sendsNotifications;
    std::atomic<bool> m_registeredForNotifications{false};
    const std::unique_ptr<ZRManagedObjectMap> m_objectMap;
    mutable std::once_flag m_queuesMade;
    mutable std::optional<Queues> m_queues;
};
