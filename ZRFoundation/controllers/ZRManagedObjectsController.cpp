/*
 * Connects the stored rows of one entity to the live objects made from them. Single lookups by
 * uuid or row id ask the identity map first, if the controller uses one, and then the database
 * through the store coordinator. A new record goes from a temporary object through a copy and a
 * save into the map, and only then to an announcement; a deletion removes the row before the map
 * entry. The coordinator is held weakly, so each use starts with a lock that can come back null. A
 * process-wide registry of factories, keyed by class name, supplies the controllers themselves.
 */
#include "ZRFoundation/controllers/ZRManagedObjectsController.h"

#include "ZRFoundation/foundation/DatabaseNotifications.h"
#include "ZRFoundation/foundation/WeakObservers.h"
#include "ZRFoundation/model/object/ZRManagedObject.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "ZRFoundation/storage/store/ZRPersistentPublicationStyleStoreCoordinator.h"
#include "ZRFoundation/storage/store/ZRPersistentQueueEventStoreCoordinator.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "platform/core/ZRLog.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/notifications/ZRObjectReference.h"

namespace {

// The lock guards only the table. Factories are copied out and called without it.
struct ControllerRegistry {
    std::mutex lock;
    QHash<QString, ZRManagedObjectsController::Factory> factories;
};

ControllerRegistry& controllerRegistry()
{
    // A function-local static is built on first use, and by one thread only, so a class may
    // register itself during static initialisation, whatever the order in which translation units
    // start.
    static ControllerRegistry instance;
    return instance;
}

// The controllers being built on this thread (class names, innermost last).
thread_local QStringList controllersBeingBuilt;

// Any value other than 0 marks a controller's own queues.
constexpr std::intptr_t controllerQueueMarker = 1;

// Model type -> controller class and the entity names that have one.
struct ControllerClassEntry {
    // sharedControllerForModelType compares the same number with the ZRModelType constants to
    // choose a coordinator, so the two must agree, or a class would be asked of the wrong store.
    qint64 modelType;
    const char* entity;
    const char* controllerClass;
};
// Searched from the top by either key: "PDF" and 4 both lead to ZRPDFsController. Entity names
// must match exactly, case included. An entity without a row here gets an empty class name and so
// no controller.
constexpr ControllerClassEntry controllerClassTable[] = {
    {0, "Publication", "ZRPublicationsController"},
    {1, "Author", "ZRAuthorsController"},
    {2, "Collection", "ZRCollectionsController"},
    {3, "Keyword", "ZRKeywordsController"},
    {4, "PDF", "ZRPDFsController"},
    {5, "Review", "ZRReviewsController"},
    {6, "Annotation", "ZRAnnotationsController"},
    {7, "Bookmark", "ZRBookmarksController"},
    {8, "Citation", "ZRCitationsController"},
    {9, "PublicationStyle", "ZRPublicationStylesController"},
    {40, "QueueEvent", "ZRQueueController"},
    {43, "FetchEvent", "ZRFetchEventController"},
};

} // namespace

// Registering a name a second time replaces its factory, since QHash::insert overwrites.
// Controllers already made by the earlier factory are not touched.
void ZRManagedObjectsController::registerControllerClass(const QString& className, Factory factory)
{
    ControllerRegistry& registry = controllerRegistry();
    const std::lock_guard lock(registry.lock);
    registry.factories.insert(className, std::move(factory));
}

void ZRManagedObjectsController::unregisterControllerClass(const QString& className)
{
    ControllerRegistry& registry = controllerRegistry();
    const std::lock_guard lock(registry.lock);
    registry.factories.remove(className);
}

// Answers a copy taken under the lock, so the caller can walk it while other threads register.
// Handed to setRegisteredControllerClasses later, it restores this state.
QHash<QString, ZRManagedObjectsController::Factory> ZRManagedObjectsController::registeredControllerClasses()
{
    ControllerRegistry& registry = controllerRegistry();
    const std::lock_guard lock(registry.lock);
    return registry.factories;
}

// Replaces the whole table instead of merging: a class missing from the argument can no longer be
// made.
void ZRManagedObjectsController::setRegisteredControllerClasses(QHash<QString, Factory> factories)
{
    ControllerRegistry& registry = controllerRegistry();
    const std::lock_guard lock(registry.lock);
    registry.factories = std::move(factories);
}

// Null means that no factory is registered under the name, or that the factory itself answered
// null. An exception from the factory or from the registration reaches the caller.
std::shared_ptr<ZRManagedObjectsController> ZRManagedObjectsController::makeControllerOfClass(const QString& className,
    const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, bool registerForNotifications)
{
    // The list is per thread, so two threads may build controllers side by side. The test comes
    // before the append, so a refused nested request leaves the outer entry for the outer call to
    // remove.
    if (!controllersBeingBuilt.isEmpty())
        throw ZRProhibitedActionException(
            QStringLiteral("%1 was asked for while %2 is being built: a controller must not ask for controllers while "
                           "it is made")
                .arg(className, controllersBeingBuilt.last()));
    // Copied under the lock and called after its release. std::mutex is not recursive, so a
    // factory that used the registry itself would deadlock if the lock were still held.
    Factory factory;
    {
        ControllerRegistry& registry = controllerRegistry();
        const std::lock_guard lock(registry.lock);
        factory = registry.factories.value(className);
    }
    if (!factory)
        return nullptr;
    controllersBeingBuilt.append(className);
    std::shared_ptr<ZRManagedObjectsController> controller;
    // The name has to leave the list on failure too. Left behind, it would make each later request
    // on this thread throw as if a build were still going on.
    try {
        controller = factory(coordinator, registerForNotifications);
        // Observing starts only after the factory has returned, because registerForNotifications
        // calls shared_from_this, which needs a shared_ptr that already owns the controller.
        if (controller && registerForNotifications)
            controller->registerForNotifications();
    } catch (...) {
        controllersBeingBuilt.removeLast();
        throw;
    }
    controllersBeingBuilt.removeLast();
    return controller;
}

// Null for an unknown entity, a missing coordinator, or an entity class that names no controller.
// The controller is asked of the coordinator and not made here.
std::shared_ptr<ZRManagedObjectsController> ZRManagedObjectsController::controllerForEntity(
    const QString& entityName, const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator)
{
    const ZRManagedObjectClass* const objectClass = ZRManagedObject::classForEntity(entityName);
    if (!objectClass || !coordinator || objectClass->managedObjectsController().isEmpty())
        return nullptr;
    return coordinator->controllerOfClass(objectClass->managedObjectsController());
}

// The notification flag only decides here whether the controller posts; observing begins with
// registerForNotifications. The strength of the map is fixed for the controller's lifetime.
ZRManagedObjectsController::ZRManagedObjectsController(const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator,
    const ZRManagedObjectClass* entityClass, bool registerForNotifications, bool strongObjectContext)
    : m_coordinator(coordinator)
    , m_entityClass(entityClass)
    , m_sendsNotifications(registerForNotifications)
    , m_objectMap(std::make_unique<ZRManagedObjectMap>(strongObjectContext))
{
    // The map has no tables until its first reset. Without this call it would drop what is added
    // and find nothing.
    m_objectMap->resetObjectContext();
}

ZRManagedObjectsController::~ZRManagedObjectsController()
{
    // Removal goes by the raw pointer, because shared_from_this no longer works once the
    // destructor runs.
    zr::removeWeakObserver(ZRNotificationCenter::defaultCenter(), this);
}

QString ZRManagedObjectsController::className() const
{
    return QStringLiteral("ZRManagedObjectsController");
}

QString ZRManagedObjectsController::entityName() const
{
    // The fallback name is for a controller without an entity class. objectWithUUID tests the
    // class itself before it builds SQL, so this name never becomes the table of that query.
    return m_entityClass && !m_entityClass->entityName().isEmpty() ? m_entityClass->entityName()
                                                                   : QStringLiteral("ManagedObject");
}

qint64 ZRManagedObjectsController::modelType() const
{
    // -1 stands for no entity class and matches no row of controllerClassTable.
    return m_entityClass ? m_entityClass->modelType() : -1;
}

QStringList ZRManagedObjectsController::entityProperties() const
{
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = m_coordinator.lock();
    if (!coordinator)
        return {};
    // A gone coordinator and an entity whose columns can't be told both come out as an empty list.
    return coordinator->columnsForEntity(entityName()).value_or(QStringList());
}

std::shared_ptr<ZRManagedObjectsController> ZRManagedObjectsController::sharedController()
{
    return shared_from_this();
}

// --- Queues

const ZRManagedObjectsController::Queues& ZRManagedObjectsController::queues() const
{
    // Made on first use: their labels name the most derived class.
    std::call_once(m_queuesMade, [this] {
        // className has to be asked on a finished object: during this class's constructor the call
        // would not reach an override. A className of ZRPDFsController gives labels ending in
        // ZRPDFsController.client, .observe and .post.
        const QString name = className();
        m_queues = Queues{
            zr_dispatch_queue_create(QStringLiteral("com.halvorsek.tomely.%1.client").arg(name), controllerQueueMarker),
            zr_dispatch_queue_create(QStringLiteral("com.halvorsek.tomely.%1.observe").arg(name), controllerQueueMarker),
            zr_dispatch_queue_create(QStringLiteral("com.halvorsek.tomely.%1.post").arg(name), controllerQueueMarker),
        };
    });
    // Filled by now on every thread, because call_once returns only after one run of the block has
    // completed.
    return *m_queues;
}

const ZRDispatchQueue& ZRManagedObjectsController::publicQueue() const
{
    return queues().client;
}

const ZRDispatchQueue& ZRManagedObjectsController::observationQueue() const
{
    return queues().observe;
}

const ZRDispatchQueue& ZRManagedObjectsController::postQueue() const
{
    return queues().post;
}

void ZRManagedObjectsController::runSync(const ZRDispatchQueue& queue, const ZRDispatchBlock& step) const
{
    // Passes the marker that all three queues are created with, so the queue is expected to be one
    // of this controller's own.
    zr_dispatch_sync(queue, controllerQueueMarker, step);
}

// Waits by running a step on the client queue and returning once it has run. Work on the observe
// and post queues is not waited for.
void ZRManagedObjectsController::waitUntilClean() const
{
    const QString name = className();
    ZRLogInfo(QStringLiteral("Waiting for %1 to finish").arg(name));
    runSync(publicQueue(), [&] { ZRLogInfo(QStringLiteral("%1 did finish").arg(name)); });
}

// --- Notifications

void ZRManagedObjectsController::registerForNotifications()
{
    m_registeredForNotifications = true;
    // Must not be called from a constructor: shared_from_this throws std::bad_weak_ptr while no
    // shared_ptr owns the object. makeControllerOfClass calls it right after the factory for this
    // reason.
    zr::addDatabaseObserver(ZRNotificationCenter::defaultCenter(), shared_from_this());
}

bool ZRManagedObjectsController::shouldHandleNotification(const ZRNotification& notification) const
{
    const QVariantMap& userInfo = notification.userInfo();
    // A notification without details names no source, so every controller handles it.
    if (userInfo.isEmpty())
        return true;
    const std::shared_ptr<ZRPersistentStoreCoordinator> own = m_coordinator.lock();
    // dynamic_cast to a void pointer gives the address of the most derived object, so the
    // comparison doesn't depend on the base class through which the coordinator is held.
    const void* const ownIdentity = own ? dynamic_cast<const void*>(own.get()) : nullptr;
    if (userInfo.contains(ZRManagedObjectNotificationSourceInstance)) {
        const ZRObjectReference source
            = ZRObjectReference::fromVariant(userInfo.value(ZRManagedObjectNotificationSourceInstance));
        // Once the source key is present it alone decides, and the object is not looked at. The
        // null test keeps an empty reference from matching a controller whose coordinator is gone,
        // where ownIdentity is null as well.
        return !source.isNull() && source.identity() == ownIdentity;
    }
    const std::shared_ptr<ZRManagedObject> object = zr::managedObject(notification);
    if (!object)
        return true;
    const std::shared_ptr<ZRManagedObjectsController> controller = object->controller();
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator
        = controller ? controller->persistentStoreCoordinator() : nullptr;
    // An object that can't be traced to a coordinator counts as possibly ours and is handled. One
    // that belongs to another coordinator is turned away, so two open libraries don't react to
    // each other's objects.
    return !coordinator || coordinator == own;
}

void ZRManagedObjectsController::databaseWillChange(const ZRNotification&)
{
    // Empties the map so that later lookups load from the database as it is after the change.
    // Instances that callers still hold live on, but are no longer found here.
    resetObjectContext();
}

// --- Identity map

std::shared_ptr<ZRManagedObject> ZRManagedObjectsController::objectForFetchedObject(
    const std::shared_ptr<ZRManagedObject>& fetched)
{
    // Objects this controller doesn't manage pass through unchanged: those of a foreign class, or
    // all of them when no object context is used.
    if (!fetched || !m_entityClass || !usesObjectContext() || !fetched->objectClass().isSubclassOfClass(*m_entityClass))
        return fetched;
    // Without a uuid there is no key to recognise a live instance by, so the object is neither
    // matched nor entered.
    if (fetched->uuid().isEmpty())
        return fetched;
    // The look-up and the entry are one step of the map: the fetched object
    // is given its coordinator and controller only when it is the one kept.
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = m_coordinator.lock();
    // Both pointers are obtained before the map's step, so the callback only has to set them on
    // the object. It may capture by reference because it runs within this call.
    const std::shared_ptr<ZRManagedObjectsController> self = shared_from_this();
    return m_objectMap->addObjectUnlessPresent(fetched, [&] {
        fetched->setPersistentLibraryStoreCoordinator(coordinator);
        fetched->setController(self);
    });
}

// Asks the map alone and never the database: null means that no live object is known at the
// moment, not that there is no row. Use objectWithUUID to load one.
std::shared_ptr<ZRManagedObject> ZRManagedObjectsController::cachedObjectWithUUID(const QString& uuid) const
{
    return m_objectMap->objectWithUUID(uuid);
}

std::shared_ptr<ZRManagedObject> ZRManagedObjectsController::cachedObjectWithRowUID(std::optional<qint64> rowUID) const
{
    return m_objectMap->objectWithRowUID(rowUID);
}

// The list is a snapshot of owning pointers, so its objects stay alive while a caller walks it,
// even if the map is changed or reset meanwhile.
ZRManagedObjectsController::ObjectList ZRManagedObjectsController::cachedObjects() const
{
    return m_objectMap->allObjects();
}

QHash<QString, std::shared_ptr<ZRManagedObject>> ZRManagedObjectsController::allCachedObjectsByUUID() const
{
    return m_objectMap->allObjectsByUUID();
}

QHash<QString, ZRManagedObjectsController::ObjectList> ZRManagedObjectsController::allCachedObjectsByParentUUID() const
{
    return m_objectMap->allObjectsByParentUUID();
}

// Does nothing for a controller without an object context, as nothing is entered for it in the
// first place.
void ZRManagedObjectsController::resetObjectContext()
{
    if (usesObjectContext())
        m_objectMap->resetObjectContext();
}

void ZRManagedObjectsController::managedObjectWillDeallocate(const QString& uuid)
{
    // Only a weak map can hold an entry of an object that is going away; a
    // strong one keeps its objects alive.
    if (!m_objectMap->objectContextIsStrong())
        m_objectMap->dropEntryOfDeallocatedObject(uuid);
}

void ZRManagedObjectsController::registerNewObjectWithContext(const std::shared_ptr<ZRManagedObject>& object)
{
    if (!object)
        return;
    // Entered before the announcement, so an observer that looks the object up by its uuid already
    // finds this instance.
    if (usesObjectContext())
        m_objectMap->addObject(object);
    if (sendsNotifications())
        zr::postNotificationForAddingManagedObject(ZRNotificationCenter::defaultCenter(), object);
}

void ZRManagedObjectsController::unregisterDeletedObjectFromContext(const std::shared_ptr<ZRManagedObject>& object)
{
    if (!object)
        return;
    // Taken out before the announcement, so an observer that asks the map no longer gets the
    // deleted object.
    if (usesObjectContext())
        m_objectMap->removeObject(object);
    if (sendsNotifications())
        zr::postNotificationForDeletingManagedObject(ZRNotificationCenter::defaultCenter(), object);
}

// For an object whose row is already gone: it marks the object and drops it from the map, but
// neither deletes a row nor posts a notification, unlike deleteObject.
void ZRManagedObjectsController::forgetRemovedObject(const std::shared_ptr<ZRManagedObject>& object)
{
    if (!object)
        return;
    object->setDeleted(true);
    // A deletion that was still waiting is cancelled, so no later pass carries it out on a row
    // that has gone.
    object->setDeletionDeferred(false);
    if (usesObjectContext())
        m_objectMap->removeObject(object);
}

// True tells the caller that the deletion has been dealt with here. For any source other than 1
// the object stays untouched and the answer is false.
bool ZRManagedObjectsController::forgetIfReplayedDeletion(
    const ZRNotification& notification, const std::shared_ptr<ZRManagedObject>& object)
{
    // Deleting the object again would record the removal of what hangs on it
    // (links, authors left without publications, items) as this library's own
    // changes, racing with what the other libraries add meanwhile.
    if (zr::source(notification) != 1)
        return false;
    forgetRemovedObject(object);
    return true;
}

// --- Lookups

std::shared_ptr<ZRManagedObject> ZRManagedObjectsController::objectWithUUID(const QString& uuid)
{
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = m_coordinator.lock();
    // The database must be open even for an object that is already in the map;
    // cachedObjectWithUUID has no such condition.
    if (uuid.isEmpty() || !coordinator || !coordinator->isDatabaseOpen())
        return nullptr;
    if (usesObjectContext()) {
        if (std::shared_ptr<ZRManagedObject> live = m_objectMap->objectWithUUID(uuid))
            return live;
    }
    if (!m_entityClass || m_entityClass->entityName().isEmpty())
        return nullptr;
    // The table name is put into the text because SQL can't bind identifiers; the uuid is bound as
    // a value.
    const ObjectList found
        = objectsForSQL(QStringLiteral("SELECT * FROM %1 WHERE uuid = ? LIMIT 1;").arg(entityName()), {uuid});
    return found.isEmpty() ? nullptr : found.first();
}

std::shared_ptr<ZRManagedObject> ZRManagedObjectsController::objectWithID(std::optional<qint64> rowUID)
{
    if (!rowUID)
        return nullptr;
    // The map is asked before the coordinator is locked, so a live object is answered even when
    // the coordinator is gone.
    if (usesObjectContext()) {
        if (std::shared_ptr<ZRManagedObject> live = m_objectMap->objectWithRowUID(rowUID))
            return live;
    }
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = m_coordinator.lock();
    if (!coordinator || !m_entityClass)
        return nullptr;
    const std::shared_ptr<ZRManagedObject> loaded
        = ZRManagedObject::objectWithRowUID(*m_entityClass, coordinator->db(), rowUID, shared_from_this(), true);
    if (!loaded || !usesObjectContext())
        return loaded;
    // Known by its uuid already (registered before it had a row id): that one.
    if (std::shared_ptr<ZRManagedObject> live = m_objectMap->objectWithUUID(loaded->uuid())) {
        // Entered again so that it also stands under its row id, if it has one by now; the next
        // lookup by that id is then answered from the map. The freshly loaded duplicate is let go,
        // and callers keep sharing one instance.
        m_objectMap->addObject(live);
        return live;
    }
    m_objectMap->addObject(loaded);
    return loaded;
}

// Keeps the order and the repeats of the ids but skips those without an object, so positions need
// not match the input: 3, 9, 3 with no row 9 gives the object of row 3 twice. Each id missing from
// the map is loaded separately.
ZRManagedObjectsController::ObjectList ZRManagedObjectsController::objectsWithIDs(const QList<qint64>& rowUIDs)
{
    ObjectList objects;
    for (const qint64 rowUID : rowUIDs) {
        if (std::shared_ptr<ZRManagedObject> object = objectWithID(rowUID))
            objects.append(std::move(object));
    }
    return objects;
}

ZRManagedObjectsController::ObjectList ZRManagedObjectsController::objectsAddedSinceDate(const QDateTime& date)
{
    const QString newestFirst = QStringLiteral("created_at DESC");
    // An invalid date sets no lower bound and answers the records of all dates. A valid one is
    // inclusive: a record created exactly at that moment is part of the result.
    if (!date.isValid())
        return objectsForCriterium({}, {}, newestFirst);
    return objectsForCriterium(QStringLiteral("created_at >= ?"), {date}, newestFirst);
}

ZRManagedObjectsController::ObjectList ZRManagedObjectsController::allObjects()
{
    return objectsForCriterium(criteriumForAllObjects());
}

std::optional<qint64> ZRManagedObjectsController::objectCount()
{
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = m_coordinator.lock();
    if (!coordinator || !coordinator->isDatabaseOpen())
        return std::nullopt;
    // Counts with the same criterium that allObjects selects by, so the two agree. No value means
    // that the count could not be made, which differs from a count of 0.
    return coordinator->countForEntity(entityName(), criteriumForAllObjects());
}

bool ZRManagedObjectsController::objectExistsWithUUID(const QString& uuid)
{
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = m_coordinator.lock();
    if (uuid.isEmpty() || !coordinator)
        return false;
    // Asks the database and not the map, so an object that is live but not yet saved does not
    // count as existing. A failed count is read as 0 and answers false.
    return coordinator->countForEntity(entityName(), QStringLiteral("uuid = ?"), {uuid}).value_or(0) > 0;
}

// An empty list can mean no match, a failed query or a missing coordinator; callers can't tell
// these apart.
ZRManagedObjectsController::ObjectList ZRManagedObjectsController::objectsForCriterium(const QString& criterium,
    const QVariantList& criteriumValues, const QString& sortOrder, const QVariantList& sortValues,
    const QString& limit)
{
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = m_coordinator.lock();
    if (!coordinator || !m_entityClass)
        return {};
    return coordinator
        ->selectManagedObjectsForEntity(
            entityName(), m_entityClass, criterium, criteriumValues, sortOrder, sortValues, limit, {})
        .value_or(ZRManagedObjectList());
}

ZRManagedObjectsController::ObjectList ZRManagedObjectsController::objectsForSQL(
    const QString& sql, const QVariantList& arguments)
{
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = m_coordinator.lock();
    if (!coordinator)
        return {};
    return coordinator->selectManagedObjectsForSQL(sql, arguments).value_or(ZRManagedObjectList());
}

ZRManagedObjectsController::ObjectList ZRManagedObjectsController::hydratedObjectsForSQL(
    const QString& sql, const ZRSQLiteManagedObjectResultSet::RehydrationFilter& filter, const QVariantList& arguments)
{
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = m_coordinator.lock();
    if (!coordinator)
        return {};
    return coordinator->selectManagedObjectsForSQL(sql, arguments, nullptr, true, filter)
        .value_or(ZRManagedObjectList());
}

// --- Class-level lookups

std::shared_ptr<ZRManagedObject> ZRManagedObjectsController::objectWithUUID(
    const QString& uuid, const QString& controllerClassName)
{
    return ZRLibraryStoreCoordinator::objectWithUUID(uuid, controllerClassName);
}

std::shared_ptr<ZRManagedObject> ZRManagedObjectsController::objectWithIdentifier(
    const QString& identifier, const QString& controllerClassName)
{
    const QStringList parts = identifier.split(QLatin1Char('.'));
    // Exactly one dot is accepted: "PDF.ab12" splits into an entity and a uuid, while "PDF" and
    // "PDF.a.b" answer null.
    if (parts.size() != 2 || parts.at(0).isEmpty())
        return nullptr;
    const std::shared_ptr<ZRManagedObjectsController> controller
        = ZRLibraryStoreCoordinator::defaultCoordinator()->controllerOfClass(controllerClassName);
    // The entity in the identifier has to be the one the controller manages. "PDF.ab12" asked of
    // ZRAuthorsController gives null instead of a search among the authors.
    if (!controller || !controller->entityClass() || controller->entityClass()->entityName() != parts.at(0))
        return nullptr;
    return objectWithUUID(parts.at(1), controllerClassName);
}

QString ZRManagedObjectsController::controllerClassForIdentifier(const QString& identifier)
{
    // Takes the part before the first dot, or the whole text when there is none, so both
    // "PDF.ab12" and a bare "PDF" give ZRPDFsController.
    const QString entity = identifier.section(QLatin1Char('.'), 0, 0);
    for (const ControllerClassEntry& entry : controllerClassTable) {
        if (entity == QLatin1String(entry.entity))
            return QString::fromLatin1(entry.controllerClass);
    }
    return {};
}

QString ZRManagedObjectsController::controllerClassForModelType(qint64 modelType)
{
    for (const ControllerClassEntry& entry : controllerClassTable) {
        if (entry.modelType == modelType)
            return QString::fromLatin1(entry.controllerClass);
    }
    return {};
}

std::shared_ptr<ZRManagedObjectsController> ZRManagedObjectsController::sharedControllerForModelType(qint64 modelType)
{
    const QString className = controllerClassForModelType(modelType);
    // A model type outside the table, such as 10, ends here before a coordinator is asked for.
    if (className.isEmpty())
        return nullptr;
    std::shared_ptr<ZRPersistentStoreCoordinator> coordinator;
    // Queue events and fetch events share one store and publication styles have their own; the
    // other types in the table belong to the library. Their controllers must come from the
    // matching coordinator.
    if (modelType == ZRModelTypeQueueEvent || modelType == ZRModelTypeFetchEvent)
        coordinator = ZRPersistentQueueEventStoreCoordinator::defaultCoordinator();
    else if (modelType == ZRModelTypePublicationStyle)
        coordinator = ZRPersistentPublicationStyleStoreCoordinator::defaultCoordinator();
    else
        coordinator = ZRLibraryStoreCoordinator::defaultCoordinator();
    return coordinator ? coordinator->controllerOfClass(className) : nullptr;
}

// Answers a sibling that works on the same coordinator, and null once that is gone. The named
// accessors below all go through here. None may be used while a controller is being made, since
// makeControllerOfClass throws on a nested request.
std::shared_ptr<ZRManagedObjectsController> ZRManagedObjectsController::controllerOfClass(const QString& className) const
{
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = m_coordinator.lock();
    return coordinator ? coordinator->controllerOfClass(className) : nullptr;
}

std::shared_ptr<ZRManagedObjectsController> ZRManagedObjectsController::publicationsController() const
{
    return controllerOfClass(QStringLiteral("ZRPublicationsController"));
}

std::shared_ptr<ZRManagedObjectsController> ZRManagedObjectsController::authorsController() const
{
    return controllerOfClass(QStringLiteral("ZRAuthorsController"));
}

std::shared_ptr<ZRManagedObjectsController> ZRManagedObjectsController::collectionsController() const
{
    return controllerOfClass(QStringLiteral("ZRCollectionsController"));
}

std::shared_ptr<ZRManagedObjectsController> ZRManagedObjectsController::keywordsController() const
{
    return controllerOfClass(QStringLiteral("ZRKeywordsController"));
}

std::shared_ptr<ZRManagedObjectsController> ZRManagedObjectsController::pdfsController() const
{
    return controllerOfClass(QStringLiteral("ZRPDFsController"));
}

std::shared_ptr<ZRManagedObjectsController> ZRManagedObjectsController::reviewsController() const
{
    return controllerOfClass(QStringLiteral("ZRReviewsController"));
}

std::shared_ptr<ZRManagedObjectsController> ZRManagedObjectsController::annotationsController() const
{
    return controllerOfClass(QStringLiteral("ZRAnnotationsController"));
}

std::shared_ptr<ZRManagedObjectsController> ZRManagedObjectsController::bookmarksController() const
{
    return controllerOfClass(QStringLiteral("ZRBookmarksController"));
}

// This class has no row in controllerClassTable, so neither a model type nor an identifier leads
// to it.
std::shared_ptr<ZRManagedObjectsController> ZRManagedObjectsController::syncController() const
{
    return controllerOfClass(QStringLiteral("ZRSyncController"));
}

// --- Persistent copies and saving

std::shared_ptr<ZRManagedObject> ZRManagedObjectsController::createPersistentCopy(
    const std::shared_ptr<ZRManagedObject>& object, const QString& uuid, ZRError* error)
{
    // The copy is made, freed of its temporary identifier and then saved. A failure at any step
    // answers null, so a caller never receives a copy whose save was refused.
    const std::shared_ptr<ZRManagedObject> copy = copyOfTemporaryValues(object, uuid, false);
    if (!copy)
        return nullptr;
    takeQorvaIDFromTemporaryProperties(*copy);
    // A uuid made here names no stored identifier; one handed in may.
    return insertNewObject(copy, uuid.isEmpty(), error) ? copy : nullptr;
}

bool ZRManagedObjectsController::insertNewObject(
    const std::shared_ptr<ZRManagedObject>& object, bool madeUUID, ZRError* error)
{
    // A refused insert (a constraint, a trigger, a read-only library) leaves
    // no row: the object must not pass for a stored one, so it is neither
    // registered nor answered. A deferred save answers YES and is kept.
    ZRError failure;
    if (!object->save(&failure)) {
        zrSetError(error, failure);
        return false;
    }
    if (madeUUID)
        object->knowsItHasNoStoredIdentifiers();
    // A uuid that is already live in the map is left alone, and then no announcement is made from
    // here either. That avoids replacing an instance others hold and announcing one record twice.
    if (usesObjectContext() && !m_objectMap->objectWithUUID(object->uuid()))
        registerNewObjectWithContext(object);
    return true;
}

std::shared_ptr<ZRManagedObject> ZRManagedObjectsController::preparedPersistentCopy(
    const std::shared_ptr<ZRManagedObject>& object)
{
    // Neither saves the copy nor enters it in the map; unsavedPersistentCopy takes the result as
    // its second argument and does the entering.
    return copyOfTemporaryValues(object, {}, true);
}

std::shared_ptr<ZRManagedObject> ZRManagedObjectsController::unsavedPersistentCopy(
    const std::shared_ptr<ZRManagedObject>& object, const std::shared_ptr<ZRManagedObject>& prepared)
{
    // A prepared copy is used as it stands, and the source object is not read again.
    const std::shared_ptr<ZRManagedObject> copy = prepared ? prepared : preparedPersistentCopy(object);
    if (!copy)
        return nullptr;
    takeQorvaIDFromTemporaryProperties(*copy);
    copy->knowsItHasNoStoredIdentifiers();
    // In the map already, so that what is linked to it meanwhile finds it;
    // announced only once its row is there.
    if (usesObjectContext() && !m_objectMap->objectWithUUID(copy->uuid()))
        m_objectMap->addObject(copy);
    return copy;
}

bool ZRManagedObjectsController::saveUnsavedPersistentCopy(const std::shared_ptr<ZRManagedObject>& copy, ZRError* error)
{
    if (!copy)
        return false;
    // Has to be read before the save, which can give the copy its row id. Read afterwards, a first
    // save would look like an update and the new record would not be announced.
    const bool firstRow = !copy->rowUID();
    ZRError failure;
    if (!copy->save(&failure)) {
        zrSetError(error, failure);
        return false;
    }
    if (firstRow && sendsNotifications())
        zr::postNotificationForAddingManagedObject(ZRNotificationCenter::defaultCenter(), copy);
    return true;
}

// Does the work shared by createPersistentCopy and preparedPersistentCopy. The copy belongs to
// this controller and its coordinator but takes the class of the source object, and it is answered
// unsaved.
std::shared_ptr<ZRManagedObject> ZRManagedObjectsController::copyOfTemporaryValues(
    const std::shared_ptr<ZRManagedObject>& object, const QString& uuid, bool relationsFollow)
{
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = m_coordinator.lock();
    if (!object || !coordinator)
        return nullptr;
    const std::shared_ptr<ZRManagedObject> copy
        = ZRManagedObject::newObject(object->objectClass(), coordinator, shared_from_this(), uuid);
    if (!copy)
        return nullptr;
    copy->setExtensible_properties(object->extensible_properties());
    copy->setPropertiesFromManagedObject(*object);
    copy->takeValuesOfTemporaryObject(*object, relationsFollow);
    // An empty subsection in the source does not overwrite what the copy has.
    if (const QString subsection = object->subsection(); !subsection.isEmpty())
        copy->setSubsection(subsection);
    // Marks the copied values as changes still to be written.
    copy->setDirty(true);
    copy->setIgnoredForAnalytics(object->ignoredForAnalytics());
    // Comes last, so that it receives a copy with all its values in place and can still adjust
    // them before the save.
    prepareCopyForSaving(copy, object);
    return copy;
}

void ZRManagedObjectsController::takeQorvaIDFromTemporaryProperties(ZRManagedObject& object)
{
    QVariantMap temporary = object.tempPropertyDict();
    // Without a temporary identifier the object is left exactly as it is.
    const auto it = temporary.constFind(QStringLiteral("qorva_id"));
    if (it == temporary.constEnd())
        return;
    // A temporary object keeps the stored form, entity name first.
    QString identifier = it.value().toString();
    // The dot belongs to the prefix, so that "Publication" doesn't match the start of
    // "PublicationStyle.x". For a Publication, "Publication.ab12" becomes "ab12", while a plain
    // "ab12" is kept whole.
    const QString prefix = object.entityName() + QLatin1Char('.');
    if (identifier.startsWith(prefix))
        identifier = identifier.mid(prefix.size());
    // The value has been read by now, as removing the key invalidates the iterator. The dictionary
    // is a local copy, so it must be set back for the removal to reach the object.
    temporary.remove(QStringLiteral("qorva_id"));
    object.setTempPropertyDict(temporary);
    object.setQorvaID(identifier);
}

// Makes no search for an equal stored record: an object of this controller is answered as it is,
// its subsection untouched, and one from elsewhere is copied and saved.
std::shared_ptr<ZRManagedObject> ZRManagedObjectsController::findOrCreateEquivalent(
    const std::shared_ptr<ZRManagedObject>& object, const QString& subsection)
{
    if (!object)
        return nullptr;
    if (object->controller().get() == this)
        return object;
    const std::shared_ptr<ZRManagedObject> copy = createPersistentCopy(object);
    // A null subsection means leave it alone, while an empty but non-null string is set and clears
    // it.
    if (copy && !subsection.isNull())
        copy->setSubsection(subsection);
    return copy;
}

void ZRManagedObjectsController::save()
{
    if (!usesObjectContext())
        return;
    // Walks a snapshot, so a save that adds or removes map entries doesn't disturb the loop, and
    // the saves run outside the map's queue.
    for (const std::shared_ptr<ZRManagedObject>& object : cachedObjects())
        object->save();
}

bool ZRManagedObjectsController::inTransaction(const std::function<bool()>& step) const
{
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = m_coordinator.lock();
    // Without a coordinator the step is not run at all and the answer is false.
    return coordinator && coordinator->transaction(step);
}

// --- Deletion and deferred writes

bool ZRManagedObjectsController::deleteObject(const std::shared_ptr<ZRManagedObject>& object)
{
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = m_coordinator.lock();
    if (!object || !coordinator)
        return false;
    if (coordinator->isSuspended()) {
        // A merge works on the file: the deferred-write pass deletes the object
        // once the coordinator runs again.
        object->setDeletionDeferred(true);
        // True means that the deletion was accepted; the row and the map entry are still there
        // until the deferred pass runs.
        return true;
    }
    // Set before the announcement, so whoever receives it sees the object marked as deleted. A
    // refused removal takes the mark back below.
    object->setDeleted(true);
    if (sendsNotifications())
        zr::postAnnouncementForDeletingManagedObject(ZRNotificationCenter::defaultCenter(), object);
    object->clearCaches();
    const std::optional<qint64> rowUID = object->rowUID();
    const QString entity = m_entityClass ? m_entityClass->entityName() : object->entityName();
    // An object without a row id skips the database. It is not treated as a refusal: it still
    // leaves the map below, but the answer is false because no row was removed.
    const bool removed = rowUID && coordinator->deleteManagedObjectWithRowUID(*rowUID, entity);
    if (rowUID && !removed) {
        // The row is still there: announcing it as deleted, or dropping its live
        // object, would show the library without a record it still holds.
        object->setDeleted(false);
        return false;
    }
    // Reached only when no stored row is left for the object, so the map entry and the
    // announcement follow the database and never run ahead of it.
    unregisterDeletedObjectFromContext(object);
    object->setDeletionDeferred(false);
    return removed;
}

bool ZRManagedObjectsController::deleteObjectWithUUID(const QString& uuid)
{
    if (uuid.isEmpty())
        return false;
    // Prefers deletion through the object, so that a live instance is marked, its caches are
    // cleared and the deletion is announced.
    if (usesObjectContext()) {
        if (const std::shared_ptr<ZRManagedObject> object = objectWithUUID(uuid))
            return deleteObject(object);
    }
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = m_coordinator.lock();
    // Used when there is no object context or no object was found. It removes the row by its uuid
    // alone, and no announcement is posted from here.
    return coordinator && coordinator->deleteManagedObjectWithUUID(uuid, entityName());
}

bool ZRManagedObjectsController::processDeferredWrites()
{
    // Works on a snapshot of the map, so only objects entered there have their waiting writes
    // carried out.
    return ZRManagedObject::processDeferredWrites(
        m_coordinator.lock(), cachedObjects(),
        [this](const std::shared_ptr<ZRManagedObject>& object, bool deletion) {
            if (deletion) {
                // Cleared before the attempt, not after: deleteObject sets the flag again if the
                // coordinator is suspended once more, and clearing it afterwards would lose that
                // deletion. The waiting save is dropped too, as the row is to go.
                object->setDeletionDeferred(false);
                object->setSaveDeferred(false);
                return deleteObject(object);
            }
            // Cleared first for the same reason, so that a save that has to wait again can mark
            // the object anew.
            object->setSaveDeferred(false);
            return object->save();
        },
        [this](const std::shared_ptr<ZRManagedObject>& object) {
            // A deletion that waits again keeps the object reachable by its uuid.
            if (usesObjectContext() && !m_objectMap->objectWithUUID(object->uuid()))
                m_objectMap->addObject(object);
        });
}
