#include "ZRFoundation/controllers/ZRManagedObjectsController.h"

#include "ZRFoundation/model/object/ZRManagedObject.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "platform/notifications/ZRNotificationCenter.h"

namespace {

struct ControllerRegistry {
    std::mutex lock;
    QHash<QString, ZRManagedObjectsController::Factory> factories;
};

ControllerRegistry& controllerRegistry()
{
    static ControllerRegistry instance;
    return instance;
}

} // namespace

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

std::shared_ptr<ZRManagedObjectsController> ZRManagedObjectsController::makeControllerOfClass(const QString& className,
    const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, bool registerForNotifications)
{
    Factory factory;
    {
        ControllerRegistry& registry = controllerRegistry();
        const std::lock_guard lock(registry.lock);
        factory = registry.factories.value(className);
    }
    return factory ? factory(coordinator, registerForNotifications) : nullptr;
}

std::shared_ptr<ZRManagedObjectsController> ZRManagedObjectsController::controllerForEntity(
    const QString& entityName, const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator)
{
    const ZRManagedObjectClass* const objectClass = ZRManagedObject::classForEntity(entityName);
    if (!objectClass || !coordinator || objectClass->managedObjectsController().isEmpty())
        return nullptr;
    return coordinator->controllerOfClass(objectClass->managedObjectsController());
}

ZRManagedObjectsController::ZRManagedObjectsController(const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator,
    const ZRManagedObjectClass* entityClass, bool registerForNotifications)
    : m_coordinator(coordinator)
    , m_entityClass(entityClass)
    , m_sendsNotifications(registerForNotifications)
{ }

ZRManagedObjectsController::~ZRManagedObjectsController() = default;

QString ZRManagedObjectsController::className() const
{
    return QStringLiteral("ZRManagedObjectsController");
}

std::shared_ptr<ZRManagedObject> ZRManagedObjectsController::objectForFetchedObject(
    const std::shared_ptr<ZRManagedObject>& fetched)
{
    if (!fetched || !m_entityClass || !usesObjectContext() || !fetched->objectClass().isSubclassOfClass(*m_entityClass))
        return fetched;
    const QString uuid = fetched->uuid();
    if (uuid.isEmpty())
        return fetched;
    {
        const std::lock_guard lock(m_objectContextLock);
        auto it = m_objectContext.find(uuid);
        if (it != m_objectContext.end()) {
            if (std::shared_ptr<ZRManagedObject> live = it.value().lock())
                return live;
        }
        m_objectContext.insert(uuid, fetched);
    }
    fetched->setPersistentLibraryStoreCoordinator(m_coordinator.lock());
    fetched->setController(shared_from_this());
    return fetched;
}

std::shared_ptr<ZRManagedObject> ZRManagedObjectsController::cachedObjectWithUUID(const QString& uuid) const
{
    const std::lock_guard lock(m_objectContextLock);
    return m_objectContext.value(uuid).lock();
}

QList<std::shared_ptr<ZRManagedObject>> ZRManagedObjectsController::cachedObjects() const
{
    QList<std::shared_ptr<ZRManagedObject>> objects;
    const std::lock_guard lock(m_objectContextLock);
    for (const std::weak_ptr<ZRManagedObject>& entry : m_objectContext) {
        if (std::shared_ptr<ZRManagedObject> object = entry.lock())
            objects.append(std::move(object));
    }
    return objects;
}

void ZRManagedObjectsController::resetObjectContext()
{
    const std::lock_guard lock(m_objectContextLock);
    m_objectContext.clear();
}

void ZRManagedObjectsController::managedObjectWillDeallocate(const QString& uuid)
{
    const std::lock_guard lock(m_objectContextLock);
    auto it = m_objectContext.find(uuid);
    // Another object of the same uuid may have taken the place meanwhile.
    if (it != m_objectContext.end() && it.value().expired())
        m_objectContext.erase(it);
}

// --- Lookups

std::shared_ptr<ZRManagedObject> ZRManagedObjectsController::objectWithUUID(const QString& uuid)
{
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = m_coordinator.lock();
    if (uuid.isEmpty() || !coordinator || !coordinator->isDatabaseOpen())
        return nullptr;
    if (usesObjectContext()) {
        if (std::shared_ptr<ZRManagedObject> live = cachedObjectWithUUID(uuid))
            return live;
    }
    if (!m_entityClass || m_entityClass->entityName().isEmpty())
        return nullptr;
    const QList<std::shared_ptr<ZRManagedObject>> found = objectsForSQL(
        QStringLiteral("SELECT * FROM %1 WHERE uuid = ? LIMIT 1;").arg(m_entityClass->entityName()), {uuid});
    return found.isEmpty() ? nullptr : found.first();
}

QList<std::shared_ptr<ZRManagedObject>> ZRManagedObjectsController::objectsForSQL(
    const QString& sql, const QVariantList& arguments)
{
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = m_coordinator.lock();
    if (!coordinator)
        return {};
    return coordinator->selectManagedObjectsForSQL(sql, arguments).value_or(ZRManagedObjectList());
}

QList<std::shared_ptr<ZRManagedObject>> ZRManagedObjectsController::hydratedObjectsForSQL(
    const QString& sql, const ZRSQLiteManagedObjectResultSet::RehydrationFilter& filter, const QVariantList& arguments)
{
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = m_coordinator.lock();
    if (!coordinator)
        return {};
    return coordinator->selectManagedObjectsForSQL(sql, arguments, nullptr, true, filter)
        .value_or(ZRManagedObjectList());
}

std::shared_ptr<ZRManagedObject> ZRManagedObjectsController::objectWithUUID(
    const QString& uuid, const QString& controllerClassName)
{
    return ZRLibraryStoreCoordinator::objectWithUUID(uuid, controllerClassName);
}

std::shared_ptr<ZRManagedObject> ZRManagedObjectsController::objectWithIdentifier(
    const QString& identifier, const QString& controllerClassName)
{
    const QStringList parts = identifier.split(QLatin1Char('.'));
    if (parts.size() != 2 || parts.at(0).isEmpty())
        return nullptr;
    const std::shared_ptr<ZRManagedObjectsController> controller
        = ZRLibraryStoreCoordinator::defaultCoordinator()->controllerOfClass(controllerClassName);
    if (!controller || !controller->entityClass() || controller->entityClass()->entityName() != parts.at(0))
        return nullptr;
    return objectWithUUID(parts.at(1), controllerClassName);
}

QString ZRManagedObjectsController::controllerClassForIdentifier(const QString& identifier)
{
    static const QHash<QString, QString> controllerClasses{
        {QStringLiteral("Publication"), QStringLiteral("ZRPublicationsController")},
        {QStringLiteral("Author"), QStringLiteral("ZRAuthorsController")},
        {QStringLiteral("Collection"), QStringLiteral("ZRCollectionsController")},
        {QStringLiteral("Keyword"), QStringLiteral("ZRKeywordsController")},
        {QStringLiteral("PDF"), QStringLiteral("ZRPDFsController")},
        {QStringLiteral("Review"), QStringLiteral("ZRReviewsController")},
        {QStringLiteral("Annotation"), QStringLiteral("ZRAnnotationsController")},
        {QStringLiteral("Bookmark"), QStringLiteral("ZRBookmarksController")},
        {QStringLiteral("Citation"), QStringLiteral("ZRCitationsController")},
        {QStringLiteral("PublicationStyle"), QStringLiteral("ZRPublicationStylesController")},
        {QStringLiteral("QueueEvent"), QStringLiteral("ZRQueueController")},
        {QStringLiteral("FetchEvent"), QStringLiteral("ZRFetchEventController")},
    };
    return controllerClasses.value(identifier.section(QLatin1Char('.'), 0, 0));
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
        return true;
    }
    object->setDeleted(true);
    if (m_sendsNotifications)
        zr::postAnnouncementForDeletingManagedObject(ZRNotificationCenter::defaultCenter(), object);
    object->clearCaches();
    const std::optional<qint64> rowUID = object->rowUID();
    const QString entity = m_entityClass ? m_entityClass->entityName() : object->entityName();
    const bool removed = rowUID && coordinator->deleteManagedObjectWithRowUID(*rowUID, entity);
    if (rowUID && !removed) {
        // The row is still there: announcing it as deleted, or dropping its live
        // object, would show the library without a record it still holds.
        object->setDeleted(false);
        return false;
    }
    unregisterDeletedObjectFromContext(object);
    object->setDeletionDeferred(false);
    return removed;
}

void ZRManagedObjectsController::unregisterDeletedObjectFromContext(const std::shared_ptr<ZRManagedObject>& object)
{
    if (!object)
        return;
    if (usesObjectContext()) {
        const std::lock_guard lock(m_objectContextLock);
        auto it = m_objectContext.find(object->uuid());
        // Only this object's entry: a newer object of the uuid keeps its place.
        if (it != m_objectContext.end()) {
            const std::shared_ptr<ZRManagedObject> entry = it.value().lock();
            if (!entry || entry == object)
                m_objectContext.erase(it);
        }
    }
    if (m_sendsNotifications)
        zr::postNotificationForDeletingManagedObject(ZRNotificationCenter::defaultCenter(), object);
}

bool ZRManagedObjectsController::processDeferredWrites()
{
    return ZRManagedObject::processDeferredWrites(
        m_coordinator.lock(), cachedObjects(),
        [this](const std::shared_ptr<ZRManagedObject>& object, bool deletion) {
            if (deletion) {
                object->setDeletionDeferred(false);
                object->setSaveDeferred(false);
                return deleteObject(object);
            }
            object->setSaveDeferred(false);
            return object->save();
        },
        [this](const std::shared_ptr<ZRManagedObject>& object) {
            // A deletion that waits again keeps the object reachable by its uuid.
            if (!usesObjectContext())
                return;
            const std::lock_guard lock(m_objectContextLock);
            if (!m_objectContext.value(object->uuid()).lock())
                m_objectContext.insert(object->uuid(), object);
        });
}
