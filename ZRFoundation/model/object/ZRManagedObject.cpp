/*
 * Keeps one stored row in memory: its identity, its column values and the flags that decide when
 * it is read from or written to the store. Values sit in slots numbered by a column table kept
 * with the class, keys without a slot go to a map, and the extensible properties have a dictionary
 * and a lock of their own. An object made for a row starts unloaded; value() and setValue()
 * hydrate it, the setters compare and register changed columns, and save() writes inside a
 * transaction. Dehydrating drops the values but keeps uuid and row id, so the next read loads
 * again. While the coordinator is suspended, saves and deletions are flagged and
 * processDeferredWrites() performs them later. m_lock guards the plain fields and is released
 * before hooks or the coordinator are called.
 */
#include "ZRFoundation/model/object/ZRManagedObject.h"

#include "ZRFoundation/controllers/ZRManagedObjectsController.h"
#include "ZRFoundation/foundation/UUID.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/object/ZRModelType.h"
#include "ZRFoundation/model/object/ZRSyncEventAccess.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteDatabase.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteDefines.h"
#include "ZRFoundation/storage/sqlite/ZRSQLiteValues.h"
#include "ZRFoundation/storage/store/ZREntityModel.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "platform/core/ZRLocked.h"
#include "platform/core/ZRLog.h"
#include "platform/dispatch/ZRDispatch.h"
#include "platform/dispatch/ZRMainThread.h"
#include "platform/notifications/ZRNotificationCenter.h"

#include <QCoreApplication>
#include <QHash>
#include <QVarLengthArray>

#include <cmath>
#include <utility>

namespace {

// An invalid variant and one holding nullptr both count as no value. An empty string does not: a
// variant with an empty QString has the type QString and is kept as a value.
bool managedObjectIsNullValue(const QVariant& value)
{
    return !value.isValid() || value.metaType().id() == QMetaType::Nullptr;
}

// Turns both forms of null into the invalid variant, so callers can test a result with isValid()
// alone.
QVariant normalized(const QVariant& value)
{
    return managedObjectIsNullValue(value) ? QVariant() : value;
}

// Bool belongs to the integers here, so true compares equal to 1 in valuesEqual() and false counts
// as zero.
bool isIntegral(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

// Goes by the type of the variant, not by its content: the string "12" is not a number, although
// QVariant could convert it.
bool isNumber(const QVariant& value)
{
    const int type = value.metaType().id();
    return isIntegral(value) || type == QMetaType::Double || type == QMetaType::Float;
}

// Covers integer 0, 0.0, -0.0 and false. The store methods remove such values instead of keeping
// them, so this decides which writes empty a slot.
bool isZeroNumber(const QVariant& value)
{
    return isNumber(value) && value.toDouble() == 0.0;
}

// The stored-object classes that the instance model type is answered by, in
// the order they are tested.
struct ModelTypeMembership {
    const char* className;
    qint64 modelType;
};
// The first matching row wins in modelType(). A class that descends from two listed classes
// therefore gets the type of the one listed earlier, which makes the order part of the result.
constexpr ModelTypeMembership modelTypeMemberships[] = {
    {"ZRPublication", ZRModelTypePublication},
    {"ZRAuthor", ZRModelTypeAuthor},
    {"ZRCollection", ZRModelTypeCollection},
    {"ZRKeyword", ZRModelTypeKeyword},
    {"ZRPDF", ZRModelTypePDF},
    {"ZRReview", ZRModelTypeReview},
    {"ZRAnnotation", ZRModelTypeAnnotation},
    {"ZRBookmark", ZRModelTypeBookmark},
    {"ZRQueueEvent", ZRModelTypeQueueEvent},
    {"ZRSyncEvent", ZRModelTypeSyncEvent},
    {"ZROrderedAuthor", ZRModelTypeOrderedAuthor},
    {"ZRCollectionItem", ZRModelTypeCollectionItem},
    {"ZRKeywordItem", ZRModelTypeKeywordItem},
    {"ZRUsageEvent", ZRModelTypeUsageEvent},
    {"ZRCitation", ZRModelTypeCitation},
    {"ZRCitationItem", ZRModelTypeCitationItem},
    {"ZRPublicationStyle", ZRModelTypePublicationStyle},
    {"ZRNameVariant", ZRModelTypeNameVariant},
};

// The provider is a function rather than a coordinator, so the default is asked for anew with each
// call and can change while objects exist. The lock covers the function object, not the
// coordinator it answers.
struct DefaultCoordinator {
    std::mutex lock;
    ZRManagedObject::CoordinatorProvider provider;
};

DefaultCoordinator& defaultCoordinator()
{
    // A function-local static is built at first use and its construction is thread-safe, so the
    // provider can be installed from another static initializer without depending on the order of
    // those.
    static DefaultCoordinator instance;
    return instance;
}

// Columns and declared types of the tables of the application's entity
// models, for objects without an open coordinator.
struct ModelTable {
    QStringList columns;
    QStringList types;
    // Column name -> declared type, made with the table: a merge into an
    // object without a library asks for it every time.
    QMap<QString, QString> valueTypes;
};

// Reads the entity models once, under the lock, and answers from the hash afterwards. The table is
// returned by value, so the caller holds a copy and needs no lock. An entity that no model lists
// gets an empty table.
ModelTable modelTable(const QString& entity)
{
    static std::mutex lock;
    static QHash<QString, ModelTable> tables;
    static bool loaded = false;
    const std::lock_guard guard(lock);
    if (!loaded) {
        // Set before the models are read: a model that could not be found is passed over and is
        // not tried again on later calls.
        loaded = true;
        // The library's model first: its tables are those of the default
        // coordinator; the local databases' models add the queue events.
        for (const char* name : {"Tomely", "Tomely-QueueEvent", "Tomely-PublicationStyle"}) {
            const std::shared_ptr<const ZREntityModel> model = ZREntityModel::modelNamed(QLatin1String(name));
            if (!model)
                continue;
            for (const ZREntityDescription& description : model->entities()) {
                // The first model that describes an entity wins. If two models both had an entity
                // "A", the columns of the one named earlier in the list would be used.
                if (description.isAbstract() || tables.contains(description.name()))
                    continue;
                ModelTable table;
                // The row id is not among the model's properties, so it is put in front by hand.
                // Names and types are appended in pairs, which keeps both lists the same length;
                // the loop filling valueTypes relies on that.
                table.columns.append(ZRSQLiteRowID);
                table.types.append(QStringLiteral("INTEGER"));
                for (const ZRPropertyDescription& property : description.properties()) {
                    table.columns.append(property.name());
                    table.types.append(property.isAttribute()
                            ? ZRPersistentStoreCoordinator::sqliteTypeForAttributeType(property.attributeType())
                            : QStringLiteral("TEXT"));
                }
                for (qsizetype i = 0; i < table.columns.size(); ++i)
                    table.valueTypes.insert(table.columns.at(i), table.types.at(i));
                tables.insert(description.name(), table);
            }
        }
    }
    return tables.value(entity);
}

// The fixed columns every stored object keeps in fields of the base; Other
// for any other key.
zr::model::ColumnTable::Kind fixedColumnKind(const QString& key)
{
    using Kind = zr::model::ColumnTable::Kind;
    if (key == ZRSQLiteRowID)
        return Kind::RowID;
    if (key == QLatin1String("uuid"))
        return Kind::UUID;
    if (key == QLatin1String("created_at"))
        return Kind::CreatedAt;
    if (key == QLatin1String("updated_at"))
        return Kind::UpdatedAt;
    if (key == QLatin1String("extensible_properties"))
        return Kind::ExtensibleProperties;
    return Kind::Other;
}

// Dates are held as they arrived, either as a QDateTime or as a number counted as a time interval,
// and are converted here when read. Anything else, a date written as a string included, gives an
// invalid QDateTime.
QDateTime dateOfValue(const QVariant& value)
{
    if (value.metaType().id() == QMetaType::QDateTime)
        return value.toDateTime();
    if (isNumber(value))
        return zr::storage::dateFromTimeInterval(value.toDouble());
    return {};
}

} // namespace

ZRManagedObject::ZRManagedObject() = default;

ZRManagedObject::~ZRManagedObject()
{
    // The observer is registered under the object's address. Left in place, the entry would
    // outlive the object, and a later object at the same address could be taken for it.
    ZRNotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this));
    // The identity map keeps weak references; it drops this entry now rather
    // than when the uuid is next looked up.
    if (const std::shared_ptr<ZRManagedObjectsController> controller = m_controller.lock())
        controller->managedObjectWillDeallocate(m_uuid);
}

// --- Classes

const ZRManagedObjectClass& ZRManagedObject::staticClass()
{
    // The class description is built on the first call and shared afterwards. This is the root: it
    // has no superclass and an empty entity name, and the empty name makes buildColumnTable()
    // produce an empty table, so its properties live in m_otherProperties.
    static const ZRManagedObjectClass managedObjectClass([] {
        ZRManagedObjectClass::Description d;
        d.className = QStringLiteral("ZRManagedObject");
        d.entityName = QString();
        d.modelType = 99;
        d.superclass = nullptr;
        d.factory = [] { return std::make_shared<ZRManagedObject>(); };
        d.ownQueues = ZRManagedObjectClass::AllQueues;
        return d;
    }());
    return managedObjectClass;
}

const ZRManagedObjectClass& ZRManagedObject::objectClass() const
{
    return staticClass();
}

// Puts "ZR" in front of the entity name and looks the class up by that: "Publication" gives
// "ZRPublication". An empty name is answered with null before the look-up, which would otherwise
// ask for a class called "ZR".
const ZRManagedObjectClass* ZRManagedObject::classForEntity(const QString& entityName)
{
    if (entityName.isEmpty())
        return nullptr;
    return ZRManagedObjectClass::classNamed(QStringLiteral("ZR") + entityName);
}

QString ZRManagedObject::classNameForModelType(qint64 modelType)
{
    // Fetch events are not stored objects of their own class.
    if (modelType == ZRModelTypeFetchEvent)
        return QStringLiteral("ZRManagedObject");
    return zr::classNameForModelType(modelType);
}

// Hands the class a function that works the type out from its ancestry; the class decides when to
// call it. A class that descends from none of the listed ones gets 0.
qint64 ZRManagedObject::modelType() const
{
    return objectClass().instanceModelType([](const ZRManagedObjectClass& own) -> qint64 {
        for (const ModelTypeMembership& membership : modelTypeMemberships) {
            if (own.isSubclassOfClassNamed(QLatin1String(membership.className)))
                return membership.modelType;
        }
        return 0;
    });
}

// Replaces the provider for later calls. A call of defaultStoreCoordinator() that has already
// copied the old provider still finishes with that one.
void ZRManagedObject::setDefaultStoreCoordinatorProvider(CoordinatorProvider provider)
{
    DefaultCoordinator& d = defaultCoordinator();
    const std::lock_guard lock(d.lock);
    d.provider = std::move(provider);
}

std::shared_ptr<ZRPersistentStoreCoordinator> ZRManagedObject::defaultStoreCoordinator()
{
    // The provider is copied under the lock and called after it is released. It is foreign code:
    // if it came back to this function or to the setter while the lock was held, the thread would
    // wait for itself.
    CoordinatorProvider provider;
    {
        DefaultCoordinator& d = defaultCoordinator();
        const std::lock_guard lock(d.lock);
        provider = d.provider;
    }
    return provider ? provider() : nullptr;
}

namespace {

// The default coordinator stands in for an object that has none only where
// it holds the object's table: an object of another store (a publication
// style, a queue event) that is not stored yet keeps the entity models'
// columns, as it would without a library open.
std::shared_ptr<ZRPersistentStoreCoordinator> fallbackCoordinatorForEntity(const QString& entity)
{
    std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = ZRManagedObject::defaultStoreCoordinator();
    // Three conditions must hold: a default coordinator exists, its database is open, and it knows
    // the entity. Callers take null as the sign to go on without a store or to use the entity
    // models' columns.
    if (!coordinator || !coordinator->db() || !coordinator->columnsForEntity(entity))
        return nullptr;
    return coordinator;
}

} // namespace

// --- Creation

std::shared_ptr<ZRManagedObject> ZRManagedObject::newObject(const ZRManagedObjectClass& objectClass,
    const std::shared_ptr<ZRSQLiteDatabase>& database, const std::shared_ptr<ZRManagedObjectsController>& controller,
    const QString& uuid)
{
    // Without a database there is no coordinator, and initializeNewObject() then makes a temporary
    // object.
    return newObject(objectClass, database ? database->persistentLibraryStoreCoordinator() : nullptr, controller, uuid);
}

// The prefix "temp--" marks uuids made without a store, as opposed to those that a coordinator
// generates.
QString ZRManagedObject::newTemporaryUUID()
{
    return QStringLiteral("temp--") + zr::uuid();
}

// Makes the object through the class's factory and then sets it up in a second step, because the
// hooks called during set-up need a completely constructed object that is already held by a
// shared_ptr. Null when the class can make none.
std::shared_ptr<ZRManagedObject> ZRManagedObject::newObject(const ZRManagedObjectClass& objectClass,
    const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator,
    const std::shared_ptr<ZRManagedObjectsController>& controller, const QString& uuid)
{
    std::shared_ptr<ZRManagedObject> object = objectClass.makeObject();
    if (object)
        object->initializeNewObject(coordinator, controller, uuid);
    return object;
}

// Brings a fresh object into the state "new, loaded, unsaved". It counts as hydrated because no
// row exists that could be loaded, and as dirty so that the first save() inserts it. The
// coordinator is attached first, since the class's controller and the generated uuid both come
// from it.
void ZRManagedObject::initializeNewObject(const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator,
    const std::shared_ptr<ZRManagedObjectsController>& controller, const QString& uuid)
{
    std::shared_ptr<ZRManagedObjectsController> classController;
    if (coordinator) {
        setPersistentLibraryStoreCoordinator(coordinator);
        const QString controllerClass = objectClass().managedObjectsController();
        if (!controllerClass.isEmpty())
            classController = coordinator->controllerOfClass(controllerClass);
    }
    QString newUUID = uuid;
    // A uuid passed in wins. Otherwise the coordinator generates one, which lets it apply its own
    // prefix, and without a coordinator a temporary uuid is used.
    if (newUUID.isEmpty())
        newUUID = coordinator ? coordinator->generateUUID() : newTemporaryUUID();
    {
        const std::lock_guard lock(m_lock);
        m_slots.clear();
        m_otherProperties.clear();
        m_changedFields.clear();
        m_changedBits.clear();
        m_uuid = newUUID;
        m_cachedIdentifier.clear();
        // Written to the field directly, not through setCreated_at(). From here on the creation
        // date is set, so a created_at value that arrives later through setValue() is ignored by
        // that setter.
        m_createdAt = QDateTime::currentDateTimeUtc();
        m_dirty = true;
        m_hydrated = true;
        m_deleted = false;
        m_imageVersion = 1;
        if (classController)
            m_controller = classController;
    }
    // Called without the lock, because the hook may set values through the ordinary setters. The
    // caches are cleared after it, so that nothing computed from the half-filled object stays
    // behind.
    awakeFromInsert();
    _clearCaches();
    registerForNotifications();
    // Comes last and so replaces the controller taken from the class: an explicitly given
    // controller has the last word.
    if (controller)
        setController(controller);
}

// Makes an object for an existing row. With hydrate the row is loaded now and a failed load gives
// null; without it the object is a placeholder holding the row id, and the first value() or
// setValue() loads the rest.
std::shared_ptr<ZRManagedObject> ZRManagedObject::objectWithRowUID(const ZRManagedObjectClass& objectClass,
    const std::shared_ptr<ZRSQLiteDatabase>& database, std::optional<qint64> rowUID,
    const std::shared_ptr<ZRManagedObjectsController>& controller, bool hydrate)
{
    std::shared_ptr<ZRManagedObject> object = objectClass.makeObject();
    if (!object)
        return nullptr;
    // A loaded object is never temporary: without a database it belongs to the
    // default coordinator.
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = database
        ? database->persistentLibraryStoreCoordinator()
        : fallbackCoordinatorForEntity(objectClass.entityName());
    {
        const std::lock_guard lock(object->m_lock);
        object->m_coordinator = coordinator;
        object->m_db = database ? database : (coordinator ? coordinator->db() : nullptr);
        if (controller)
            object->m_controller = controller;
        // Must be false before hydrate() is called, as that method returns at once for an object
        // that is already hydrated.
        object->m_hydrated = false;
        object->m_deleted = false;
        object->m_imageVersion = 1;
        object->m_rowUID = rowUID;
    }
    if (hydrate && !object->hydrate())
        return nullptr;
    {
        const std::lock_guard lock(object->m_lock);
        // Loading writes through the same fields as editing does. The flag is cleared here so that
        // an object fresh from the store is not taken for an edited one.
        object->m_dirty = false;
        object->m_hydrated = hydrate;
    }
    object->awakeFromFetch();
    object->_clearCaches();
    object->registerForNotifications();
    return object;
}

std::shared_ptr<ZRManagedObject> ZRManagedObject::objectForRow(const ZRManagedObjectClass& objectClass,
    const std::shared_ptr<ZRSQLiteDatabase>& database, std::optional<qint64> rowUID,
    const std::shared_ptr<ZRManagedObjectsController>& controller)
{
    return objectWithRowUID(objectClass, database, rowUID, controller, false);
}

// Copies the object into a new one that has no store. The extensible properties are copied
// directly, the kept column values next, and the dictionary representation is merged over them
// last, so it wins where both carry a key.
std::shared_ptr<ZRManagedObject> ZRManagedObject::createTemporaryCopy() const
{
    const std::shared_ptr<ZRManagedObject> copy = newObject(objectClass(), std::shared_ptr<ZRSQLiteDatabase>());
    if (!copy)
        return nullptr;
    {
        const std::lock_guard lock(m_extensibleLock);
        // Holding both locks cannot deadlock: the copy was made a moment ago in this function, so
        // no other thread can be holding its lock while waiting for ours.
        const std::lock_guard copyLock(copy->m_extensibleLock);
        copy->m_extensibleProperties = m_extensibleProperties;
    }
    copy->setPropertiesFromManagedObject(*this);
    copy->mergeValuesFromDictionaryRepresentation(dictionaryRepresentation(), ZRMergePolicyOverwrite, nullptr);
    return copy;
}

// --- Identity

QString ZRManagedObject::uuid() const
{
    return zr::lockedValue(m_lock, m_uuid);
}

// Registers the change only when the uuid differs. The registering comes after the locked block
// because registerChangedField() takes the same lock. The cached identifier contains the uuid and
// has to go along with the old one.
void ZRManagedObject::setUuid(const QString& uuid)
{
    bool changed = false;
    {
        const std::lock_guard lock(m_lock);
        changed = m_uuid != uuid;
        if (changed) {
            m_uuid = uuid;
            m_cachedIdentifier.clear();
        }
    }
    if (changed && updatesChangedFields())
        registerChangedField(QStringLiteral("uuid"));
}

// Differs from setUuid() in not comparing: the column is registered as changed even when the uuid
// is the same as before.
void ZRManagedObject::_setUUID(const QString& uuid)
{
    {
        const std::lock_guard lock(m_lock);
        m_uuid = uuid;
        m_cachedIdentifier.clear();
    }
    if (updatesChangedFields())
        registerChangedField(QStringLiteral("uuid"));
}

std::optional<qint64> ZRManagedObject::rowUID() const
{
    return zr::lockedValue(m_lock, m_rowUID);
}

// The identifier is answered only for an object with a row, so a new row id also drops the cached
// text.
void ZRManagedObject::setRowUID(std::optional<qint64> rowUID)
{
    const std::lock_guard lock(m_lock);
    if (m_rowUID == rowUID)
        return;
    m_rowUID = rowUID;
    m_cachedIdentifier.clear();
}

// Entity and uuid joined by a point: entity "Publication" with uuid "a1" gives "Publication.a1".
// Empty while the object has no row, so an unsaved object has no identifier. The text is built
// once and kept until uuid or row id change.
QString ZRManagedObject::identifier() const
{
    const QString entity = entityName();
    const std::lock_guard lock(m_lock);
    if (!m_rowUID)
        return {};
    if (m_cachedIdentifier.isEmpty())
        m_cachedIdentifier = entity + QLatin1Char('.') + m_uuid;
    return m_cachedIdentifier;
}

// Converts what the field holds and does not load the row. An object that is not hydrated answers
// an invalid date here, whereas value("created_at") loads first.
QDateTime ZRManagedObject::created_at() const
{
    const std::lock_guard lock(m_lock);
    return dateOfValue(m_createdAt);
}

void ZRManagedObject::setCreated_at(const QVariant& date)
{
    {
        const std::lock_guard lock(m_lock);
        // The creation date of a row never changes; a later one is ignored
        // until dehydration drops the value.
        if (!managedObjectIsNullValue(m_createdAt) || managedObjectIsNullValue(date))
            return;
        m_createdAt = date;
    }
    if (updatesChangedFields())
        registerChangedField(QStringLiteral("created_at"));
}

QDateTime ZRManagedObject::updated_at() const
{
    const std::lock_guard lock(m_lock);
    return dateOfValue(m_updatedAt);
}

// Compared with valuesEqual(), where a number and a QDateTime differ even if they mean the same
// moment. Replacing a stored number by a date object therefore counts as a change.
void ZRManagedObject::setUpdated_at(const QVariant& date)
{
    {
        const std::lock_guard lock(m_lock);
        if (valuesEqual(m_updatedAt, date))
            return;
        m_updatedAt = normalized(date);
    }
    if (updatesChangedFields())
        registerChangedField(QStringLiteral("updated_at"));
}

// The object refers to its coordinator weakly and does not keep the store alive. Callers must take
// the pointer once, test it, and work with that copy, since a second call may answer null.
std::shared_ptr<ZRPersistentStoreCoordinator> ZRManagedObject::persistentLibraryStoreCoordinator() const
{
    const std::lock_guard lock(m_lock);
    return m_coordinator.lock();
}

void ZRManagedObject::setPersistentLibraryStoreCoordinator(
    const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator)
{
    // The database is asked for before the lock is taken, then both references are set together,
    // so a reader never sees the coordinator of one store beside the database of another.
    const std::shared_ptr<ZRSQLiteDatabase> database = coordinator ? coordinator->db() : nullptr;
    const std::lock_guard lock(m_lock);
    m_coordinator = coordinator;
    m_db = database;
}

std::shared_ptr<ZRSQLiteDatabase> ZRManagedObject::db() const
{
    const std::lock_guard lock(m_lock);
    return m_db.lock();
}

std::shared_ptr<ZRManagedObjectsController> ZRManagedObject::controller() const
{
    const std::lock_guard lock(m_lock);
    return m_controller.lock();
}

// The controller whose setting decides about deletion notices: the object's own, or else the one
// the coordinator has for the object's class. The latter is not remembered in the object, so
// controller() still answers null afterwards.
std::shared_ptr<ZRManagedObjectsController> ZRManagedObject::announcingController() const
{
    if (std::shared_ptr<ZRManagedObjectsController> own = controller())
        return own;
    const QString className = objectClass().managedObjectsController();
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentLibraryStoreCoordinator();
    return coordinator && !className.isEmpty() ? coordinator->controllerOfClass(className) : nullptr;
}

void ZRManagedObject::setController(const std::shared_ptr<ZRManagedObjectsController>& controller)
{
    zr::setLockedValue(m_lock, m_controller, controller);
}

// Temporary means without a living coordinator. This holds for an object made without a store and
// also for a stored one whose coordinator has been destroyed; for both, hydrate() reports success
// without loading and save() returns false.
bool ZRManagedObject::temporary() const
{
    const std::lock_guard lock(m_lock);
    return m_coordinator.expired();
}

// Two objects are equal when they have the same uuid and one's class is the other's class or
// descends from it. Sibling classes are unequal even with equal uuids. Objects without a uuid
// equal nothing but themselves.
bool ZRManagedObject::isEqual(const ZRManagedObject& other) const
{
    if (&other == this)
        return true;
    const ZRManagedObjectClass& own = objectClass();
    const ZRManagedObjectClass& others = other.objectClass();
    if (!own.isSubclassOfClass(others) && !others.isSubclassOfClass(own))
        return false;
    const QString mine = uuid();
    return !mine.isEmpty() && mine == other.uuid();
}

// Agrees with isEqual(): equal uuids give equal hashes, and an object without a uuid, equal only
// to itself, uses its address. Changing the uuid changes the hash, so an object must not get a new
// one while it is a key in a hash container.
size_t ZRManagedObject::hash() const
{
    const QString mine = uuid();
    return mine.isEmpty() ? std::hash<const void*>()(this) : size_t(qHash(mine));
}

// Ends with a line break, which update() trims off for its log line. An object without a row has
// an empty identifier, so its text is just the mark for temporary objects.
QString ZRManagedObject::description() const
{
    return QStringLiteral("%1 %2\n").arg(identifier(), temporary() ? QStringLiteral("(temporary)") : QString());
}

QString ZRManagedObject::entityDisplayName() const
{
    return QCoreApplication::translate("ZRManagedObject", "Object");
}

QString ZRManagedObject::entityDisplayPluralName() const
{
    return QCoreApplication::translate("ZRManagedObject", "Objects");
}

// Null when no shared_ptr owns the object or the last one is being released. hydrate(), save() and
// deleteObject() pass this pointer to the coordinator and give up when it is null, so objects have
// to be created through a factory such as newObject().
std::shared_ptr<ZRManagedObject> ZRManagedObject::sharedSelf() const
{
    return std::const_pointer_cast<ZRManagedObject>(weak_from_this().lock());
}

// Hydration, dehydration and the cache clearing hooks meet on this queue of the object's class.
// The blocks still take m_lock for the fields, because ordinary accessors do not go through the
// queue.
void ZRManagedObject::runOnSyncQueue(const std::function<void()>& block) const
{
    zr_dispatch_sync(objectClass().sharedSyncQueue(), ZRManagedObjectClass::queueMarker, block);
}

// --- Values

bool ZRManagedObject::valuesEqual(const QVariant& a, const QVariant& b)
{
    // Null equals null and nothing else. In particular no value and 0 are different here, although
    // a zero is not kept and reads back as no value.
    const bool aNull = managedObjectIsNullValue(a);
    const bool bNull = managedObjectIsNullValue(b);
    if (aNull || bNull)
        return aNull && bNull;
    // Numbers compare by value across their types, so an Int 1 equals a Double 1.0. A number never
    // equals a non-number: 5 and "5" differ, without an attempt to convert.
    if (isNumber(a) || isNumber(b)) {
        if (!isNumber(a) || !isNumber(b))
            return false;
        if (isIntegral(a) && isIntegral(b)) {
            if (a.metaType().id() == QMetaType::ULongLong || b.metaType().id() == QMetaType::ULongLong)
                return a.toULongLong() == b.toULongLong() && (a.toLongLong() < 0) == (b.toLongLong() < 0);
            // Compared as 64-bit integers, since a double cannot tell large neighbours apart:
            // 9007199254740993 and 9007199254740992 become the same double.
            return a.toLongLong() == b.toLongLong();
        }
        return a.toDouble() == b.toDouble();
    }
    if (a.metaType() != b.metaType())
        return false;
    return a == b;
}

// The reading entry point that loads on demand. The const_cast is there because loading fills the
// object but does not change what it stands for. storedValueForKey() is the same look-up without
// the load.
QVariant ZRManagedObject::value(const QString& key) const
{
    if (!hydrated())
        const_cast<ZRManagedObject*>(this)->hydrate();
    return storedValueForKey(key);
}

// Reads the first part as a column and walks the rest through nested dictionaries. With
// "extensible_properties.a.b" the column gives a dictionary, "a" the inner one and "b" the result.
// A missing step ends the walk with no value, and so does a step into something that is not a
// dictionary.
QVariant ZRManagedObject::valueForKeyPath(const QString& keyPath) const
{
    const QStringList parts = keyPath.split(QLatin1Char('.'));
    QVariant current = value(parts.first());
    for (qsizetype i = 1; i < parts.size() && current.isValid(); ++i) {
        const int type = current.metaType().id();
        if (type == QMetaType::QVariantMap)
            current = normalized(current.toMap().value(parts.at(i)));
        else if (type == QMetaType::QVariantHash)
            current = normalized(current.toHash().value(parts.at(i)));
        else
            return {};
    }
    return current;
}

// Reads what is in memory and does not load the row, which makes it usable while a row is being
// loaded or saved.
QVariant ZRManagedObject::storedValueForKey(const QString& key) const
{
    const zr::model::ColumnTable& table = columnTable();
    const int index = table.indexOf(key);
    // A key the table does not list may still be a fixed column (a class
    // without an entity of the models has an empty table).
    return storedValueOfKind(index >= 0 ? table.columns.at(index).kind : fixedColumnKind(key), index, key);
}

// Takes the kind and index already looked up, so columnValuesForSave() need not search the table
// again. The index is used for slots only and may be negative for the other kinds.
QVariant ZRManagedObject::storedValueOfKind(zr::model::ColumnTable::Kind kind, int index, const QString& key) const
{
    using Kind = zr::model::ColumnTable::Kind;
    switch (kind) {
    case Kind::Slot:
        return valueOfSlot(index);
    case Kind::RowID: {
        const std::optional<qint64> row = rowUID();
        return row ? QVariant(*row) : QVariant();
    }
    case Kind::UUID: {
        const QString own = uuid();
        return own.isEmpty() ? QVariant() : QVariant(own);
    }
    case Kind::CreatedAt: {
        const std::lock_guard lock(m_lock);
        return normalized(m_createdAt);
    }
    case Kind::UpdatedAt: {
        const std::lock_guard lock(m_lock);
        return normalized(m_updatedAt);
    }
    case Kind::ExtensibleProperties: {
        const std::lock_guard lock(m_extensibleLock);
        return m_extensibleProperties ? QVariant(*m_extensibleProperties) : QVariant();
    }
    case Kind::Other:
        break;
    }
    // For the remaining keys a field of the class comes first, then the free properties. The order
    // matters because isDynamicProperty() of this class accepts each non-empty key and would hide
    // the fields.
    if (const std::optional<QVariant> field = fieldValueForKey(key))
        return normalized(*field);
    if (isDynamicProperty(key))
        return valueOfProperty(key);
    return valueForUndefinedKey(key);
}

// Collects the keys that have a value; nulls are left out. A number kept in a slot is missing too
// when it is zero, because zeros are not stored, so a reader must take a missing number as 0.
QVariantMap ZRManagedObject::dictionaryOfKeys(const QStringList& keys, bool skipRowID) const
{
    if (!hydrated())
        const_cast<ZRManagedObject*>(this)->hydrate();
    QVariantMap representation;
    const auto add = [&](const QString& key, QVariant value) {
        if (!managedObjectIsNullValue(value))
            representation.insert(key, std::move(value));
    };
    // Fields first: reading one may parse a stored code and clear the
    // properties derived from it, which the rest must then not find.
    QVarLengthArray<const QString*, 128> properties;
    for (const QString& key : keys) {
        if (key == ZRSQLiteRowID) {
            if (!skipRowID)
                add(key, storedValueForKey(key));
        } else if (key == QLatin1String("uuid") || key == QLatin1String("created_at")
            || key == QLatin1String("updated_at") || key == QLatin1String("extensible_properties")) {
            add(key, storedValueForKey(key));
        } else if (std::optional<QVariant> field = fieldValueForKey(key)) {
            add(key, std::move(*field));
        } else if (isDynamicProperty(key)) {
            properties.append(&key);
        } else {
            add(key, valueForUndefinedKey(key));
        }
    }
    const zr::model::ColumnTable& table = columnTable();
    QVarLengthArray<QVariant, 128> values;
    {
        // The free properties are read together under one lock, so they belong to the same moment
        // even if another thread is writing. The dictionary is filled after the lock is released.
        const std::lock_guard lock(m_lock);
        for (const QString* key : properties) {
            if (const int index = table.slotOf(*key); index >= 0) {
                const QVariant* found = m_slots.find(index);
                values.append(found ? *found : QVariant());
            } else {
                values.append(m_otherProperties.value(*key));
            }
        }
    }
    for (qsizetype i = 0; i < properties.size(); ++i)
        add(*properties.at(i), std::move(values[i]));
    return representation;
}

// The common path of edits and loaded values. The result says whether the key was known, not
// whether the value changed. With asLoaded, slots and free properties are stored without comparing
// and without registering a change.
bool ZRManagedObject::writeValueForKey(const QVariant& value, const QString& key, bool asLoaded)
{
    const zr::model::ColumnTable& table = columnTable();
    if (const int index = table.slotOf(key); index >= 0) {
        // A column marked scalar cannot hold null, so null becomes the value of valueForNilKey().
        // With the base answer 0 the slot is emptied, because the store step drops zeros.
        const QVariant stored
            = managedObjectIsNullValue(value) && table.columns.at(index).scalar ? valueForNilKey(key) : value;
        if (asLoaded) {
            const std::lock_guard lock(m_lock);
            storeSlotLocked(index, stored);
        } else {
            setValueOfSlot(stored, index, key);
        }
        return true;
    }
    if (key == ZRSQLiteRowID) {
        setRowUID(managedObjectIsNullValue(value) ? std::nullopt : std::optional<qint64>(value.toLongLong()));
        return true;
    }
    if (key == QLatin1String("uuid")) {
        setUuid(managedObjectIsNullValue(value) ? QString() : value.toString());
        return true;
    }
    if (key == QLatin1String("created_at")) {
        setCreated_at(value);
        return true;
    }
    if (key == QLatin1String("updated_at")) {
        setUpdated_at(value);
        return true;
    }
    if (key == QLatin1String("extensible_properties")) {
        setExtensible_properties(managedObjectIsNullValue(value) ? std::nullopt : std::optional<QVariantMap>(value.toMap()));
        return true;
    }
    // Fields are offered the value before the free properties. Turned round, the value would land
    // in the map, while storedValueOfKind() would go on answering from the field.
    if (setFieldValueForKey(value, key))
        return true;
    if (isDynamicProperty(key)) {
        const QVariant stored = managedObjectIsNullValue(value) && isScalarColumn(key) ? valueForNilKey(key) : value;
        if (asLoaded)
            storeProperty(stored, key);
        else
            setValueOfProperty(stored, key);
        return true;
    }
    setValueForUndefinedKey(value, key);
    return false;
}

void ZRManagedObject::setValue(const QVariant& value, const QString& key)
{
    // An edit of an object whose row is not loaded would be overwritten by the
    // load and skipped by the save.
    if (!hydrated())
        hydrate();
    // Marks the object dirty for each known key, even when the value was the same. That costs no
    // write for a stored object that tracks its changes: _save() finds no changed column and
    // returns.
    if (writeValueForKey(value, key, false))
        setDirty(true);
}

// Writes one value inside a nested dictionary. With x = {a: {c: 1}}, setting "x.a.b" to 5 takes
// the map of x, rebuilds a as {b: 5, c: 1} and stores the whole of x again through setValue(), so
// change tracking sees the column x.
void ZRManagedObject::setValueForKeyPath(const QVariant& value, const QString& keyPath)
{
    const qsizetype point = keyPath.indexOf(QLatin1Char('.'));
    if (point < 0) {
        setValue(value, keyPath);
        return;
    }
    const QString key = keyPath.left(point);
    QStringList rest = keyPath.mid(point + 1).split(QLatin1Char('.'));
    // Rebuilds the nested dictionaries along the path with the new value.
    const std::function<QVariantMap(QVariantMap, qsizetype)> rebuild = [&](QVariantMap map, qsizetype index) {
        if (index == rest.size() - 1) {
            // Null removes the last key but leaves the dictionaries around it, so {a: {b: 5}}
            // becomes {a: {}}.
            if (managedObjectIsNullValue(value))
                map.remove(rest.at(index));
            else
                map.insert(rest.at(index), value);
            return map;
        }
        // A step that is missing gives an empty map from toMap(), so the dictionaries on the way
        // are created as needed.
        map.insert(rest.at(index), rebuild(map.value(rest.at(index)).toMap(), index + 1));
        return map;
    };
    setValue(rebuild(this->value(key).toMap(), 0), key);
}

// The writing side of loading a row: values go in as loaded. The result of writeValueForKey() is
// not needed, since an unknown key is reported by setValueForUndefinedKey().
void ZRManagedObject::setColumnValue(const QVariant& value, const QString& key)
{
    writeValueForKey(value, key, true);
}

QVariant ZRManagedObject::columnValueForKey(const QString& key) const
{
    return storedValueForKey(key);
}

// Fills `values` parallel to `names`; `indexes` must have the same length and gives each name's
// place in the column table, or a negative number when it has none. Neighbouring plain slots are
// read in one go under a single lock instead of one lock per column.
void ZRManagedObject::columnValuesForSave(
    const QStringList& names, const QList<int>& indexes, QVariantList& values) const
{
    using Kind = zr::model::ColumnTable::Kind;
    const zr::model::ColumnTable& table = columnTable();
    const qsizetype count = names.size();
    values.resize(count);
    // A plain slot is one whose value can be taken straight from memory. For names rowid, title,
    // journal, uuid, with title and journal plain, the loop handles rowid alone, then title and
    // journal as one run, then uuid alone.
    auto plainSlot = [&](qsizetype i) {
        const int index = indexes.at(i);
        if (index < 0)
            return false;
        const zr::model::ColumnTable::Column& column = table.columns.at(index);
        return column.kind == Kind::Slot && !column.savedThroughHook;
    };
    // In the columns' order, as reading a hook may change what is kept.
    for (qsizetype i = 0; i < count;) {
        if (!plainSlot(i)) {
            const int index = indexes.at(i);
            // A column of the table without a hook is read by its kind directly. One saved through
            // a hook, or unknown to the table, goes through columnValueForKey(), which a class can
            // use to answer something other than the kept value.
            if (index >= 0 && !table.columns.at(index).savedThroughHook)
                values[i] = storedValueOfKind(table.columns.at(index).kind, index, names.at(i));
            else
                values[i] = columnValueForKey(names.at(i));
            ++i;
            continue;
        }
        qsizetype end = i;
        {
            const std::lock_guard lock(m_lock);
            for (; end < count && plainSlot(end); ++end) {
                const QVariant* found = m_slots.find(indexes.at(end));
                values[end] = found ? normalized(*found) : QVariant();
            }
        }
        // Runs after the lock is released, so savedSlotValue() may read the object itself. It also
        // moves i to the end of the run, which lets the outer loop go on behind it.
        for (; i < end; ++i)
            values[i] = savedSlotValue(indexes.at(i), std::move(values[i]));
    }
}

// A snapshot of what is held. A column set to null appears with an invalid value, while a column
// at zero does not appear.
QVariantMap ZRManagedObject::properties() const
{
    const zr::model::ColumnTable& table = columnTable();
    const std::lock_guard lock(m_lock);
    QVariantMap properties;
    m_slots.forEach([&](int index, const QVariant& value) { properties.insert(table.columns.at(index).name, value); });
    for (auto it = m_otherProperties.cbegin(); it != m_otherProperties.cend(); ++it)
        properties.insert(it.key(), it.value());
    return properties;
}

// Like properties() but without building a map. The function runs while m_lock is held, so it must
// be short and must not call accessors of this object that take the lock.
void ZRManagedObject::forEachProperty(const std::function<void(const QString& key, const QVariant& value)>& f) const
{
    const zr::model::ColumnTable& table = columnTable();
    const std::lock_guard lock(m_lock);
    m_slots.forEach([&](int index, const QVariant& value) { f(table.columns.at(index).name, value); });
    for (auto it = m_otherProperties.cbegin(); it != m_otherProperties.cend(); ++it)
        f(it.key(), it.value());
}

// Reads from the slot when the key has one and from the map otherwise. The writing methods make
// the same choice, so a key has a single home.
QVariant ZRManagedObject::valueOfProperty(const QString& key) const
{
    if (const int index = columnTable().slotOf(key); index >= 0)
        return valueOfSlot(index);
    const std::lock_guard lock(m_lock);
    const auto found = m_otherProperties.constFind(key);
    return found == m_otherProperties.cend() ? QVariant() : normalized(*found);
}

QVariant ZRManagedObject::valueOfSlot(int index) const
{
    const std::lock_guard lock(m_lock);
    const QVariant* found = m_slots.find(index);
    return found ? normalized(*found) : QVariant();
}

// The caller must hold m_lock. Null is kept as an invalid value and zero empties the slot; both
// read back as no value, but properties() lists the first and not the second.
void ZRManagedObject::storeSlotLocked(int index, QVariant value)
{
    // The types a row is read as, told apart without a conversion each.
    switch (value.metaType().id()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        m_slots.set(index, QVariant());
        return;
    case QMetaType::QString:
    case QMetaType::QDateTime:
    case QMetaType::QVariantMap:
        m_slots.set(index, std::move(value));
        return;
    case QMetaType::LongLong:
        // Reads the number in place, which is valid because the type was just tested. A year of
        // 2019 is kept, a count of 0 removes the slot.
        if (*static_cast<const qint64*>(value.constData()) == 0)
            m_slots.remove(index);
        else
            m_slots.set(index, std::move(value));
        return;
    case QMetaType::Double:
        if (*static_cast<const double*>(value.constData()) == 0.0)
            m_slots.remove(index);
        else
            m_slots.set(index, std::move(value));
        return;
    default:
        if (isZeroNumber(value))
            m_slots.remove(index);
        else
            m_slots.set(index, std::move(value));
    }
}

// Stores under the rules of storeSlotLocked(), for a key that may have no slot. It neither
// compares nor marks the object dirty, which suits values that come from the store.
void ZRManagedObject::storeProperty(const QVariant& value, const QString& key)
{
    const int index = columnTable().slotOf(key);
    const std::lock_guard lock(m_lock);
    if (index >= 0)
        storeSlotLocked(index, value);
    else if (managedObjectIsNullValue(value))
        m_otherProperties.insert(key, QVariant());
    else if (isZeroNumber(value))
        m_otherProperties.remove(key);
    else
        m_otherProperties.insert(key, value);
}

// Puts a loaded value into a slot known by number; the index must be one of the column table. With
// unregisterChange a pending edit of the column is forgotten too, so the next save does not count
// the column as changed.
void ZRManagedObject::setLoadedSlotValue(int index, QVariant value, bool unregisterChange)
{
    const zr::model::ColumnTable::Column& column = columnTable().columns.at(index);
    if (managedObjectIsNullValue(value) && column.scalar)
        value = valueForNilKey(column.name);
    const std::lock_guard lock(m_lock);
    storeSlotLocked(index, std::move(value));
    if (unregisterChange && changedBitLocked(index)) {
        // Bit and list entry go together. If the bit stayed set, a later edit of the column would
        // be taken as already listed and would be missing from changedFields().
        setChangedBitLocked(index, false);
        m_changedFields.removeAll(column.name);
    }
}

// Makes room before a row is filled in. False, with nothing done, when values are already there.
bool ZRManagedObject::reserveSlots(qsizetype count)
{
    const std::lock_guard lock(m_lock);
    if (!m_slots.isEmpty())
        return false;
    m_slots.reserve(count);
    return true;
}

void ZRManagedObject::squeezeSlots()
{
    const std::lock_guard lock(m_lock);
    m_slots.squeeze();
}

// Sets the given columns to 0 where they hold a value. Keys without one are passed over: 0 and no
// value compare as different, so writing to them would list columns as changed that read the same
// as before. It looks at the values in memory and does not load the row.
void ZRManagedObject::clearNumbers(std::initializer_list<QString> keys)
{
    const zr::model::ColumnTable& table = columnTable();
    // A new object holds only the few values its class set first: the keys
    // are then found among those values, instead of each key looked up in
    // the column table.
    QVarLengthArray<const QString*, 16> held;
    bool fewValues = false;
    {
        const std::lock_guard lock(m_lock);
        // Chooses the cheaper search. With 3 values held and 20 keys, the 3 values are looked for
        // among the keys; with 30 values held, each key is looked up in turn.
        fewValues = std::size_t(m_slots.count() + m_otherProperties.size()) < keys.size();
        if (fewValues) {
            const auto heldIndex = [&](const QString& name) -> qsizetype {
                qsizetype position = 0;
                for (const QString& key : keys) {
                    if (key == name)
                        return position;
                    ++position;
                }
                return -1;
            };
            QVarLengthArray<bool, 16> isHeld(qsizetype(keys.size()), false);
            m_slots.forEach([&](int index, const QVariant&) {
                if (const qsizetype position = heldIndex(table.columns.at(index).name); position >= 0)
                    isHeld[position] = true;
            });
            for (auto it = m_otherProperties.cbegin(); it != m_otherProperties.cend(); ++it) {
                // A key that has a slot counts as held only through its slot. The longer path
                // below tests the same way, so both give the same result for the same object.
                if (const qsizetype position = heldIndex(it.key()); position >= 0 && table.slotOf(it.key()) < 0)
                    isHeld[position] = true;
            }
            qsizetype position = 0;
            for (const QString& key : keys) {
                if (isHeld[position++])
                    held.append(&key);
            }
        }
    }
    // The writing happens after the lock is released, because setValue() takes it again.
    if (fewValues) {
        for (const QString* key : held)
            setValue(qint64(0), *key);
        return;
    }
    for (const QString& key : keys) {
        bool held = false;
        {
            const int index = table.slotOf(key);
            const std::lock_guard lock(m_lock);
            held = index >= 0 ? m_slots.contains(index) : m_otherProperties.contains(key);
        }
        if (held)
            setValue(qint64(0), key);
    }
}

// True only when the value changed. It compares, registers and stores under one lock, so no other
// writer can come between the comparison and the store.
bool ZRManagedObject::setValueOfProperty(const QVariant& value, const QString& key)
{
    if (const int index = columnTable().slotOf(key); index >= 0)
        return setValueOfSlot(value, index, key);
    // Loading has to come before the comparison, which would otherwise run against an empty
    // object, and before the lock, which hydrate() takes itself.
    if (!hydrated())
        hydrate();
    const int column = columnTable().indexOf(key);
    {
        const std::lock_guard lock(m_lock);
        const auto found = m_otherProperties.constFind(key);
        if (valuesEqual(found == m_otherProperties.cend() ? QVariant() : *found, value))
            return false;
        // A new row and a row being loaded have nothing to compare against.
        if (m_hydrated && m_rowUID)
            registerChangedLocked(column, key);
        if (managedObjectIsNullValue(value))
            m_otherProperties.insert(key, QVariant());
        else if (isZeroNumber(value))
            // Zero is not kept: it reads back as no value, which the typed
            // accessors answer as 0.
            m_otherProperties.remove(key);
        else
            m_otherProperties.insert(key, value);
        m_dirty = true;
    }
    return true;
}

// The slot counterpart of setValueOfProperty(). Setting 2019 to 0 registers the column, empties
// the slot and marks the object dirty; setting null on an empty slot is no change and returns
// false.
bool ZRManagedObject::setValueOfSlot(const QVariant& value, int index, const QString& key)
{
    if (!hydrated())
        hydrate();
    const std::lock_guard lock(m_lock);
    // Points into the slots and is valid only until they change, so the comparison has to be
    // finished before storeSlotLocked() runs.
    const QVariant* found = m_slots.find(index);
    if (valuesEqual(found ? *found : QVariant(), value))
        return false;
    // A new row and a row being loaded have nothing to compare against.
    if (m_hydrated && m_rowUID)
        registerChangedLocked(index, key);
    // Zero is not kept: it reads back as no value, which the typed accessors
    // answer as 0.
    storeSlotLocked(index, value);
    m_dirty = true;
    return true;
}

// Takes over the column values of another object without registering changes or marking this one
// dirty. Values already here stay unless the other object holds the same key.
void ZRManagedObject::setPropertiesFromManagedObject(const ZRManagedObject& other)
{
    if (&other == this)
        return;
    const zr::model::ColumnTable& mine = columnTable();
    const zr::model::ColumnTable& theirs = other.columnTable();
    zr::model::ColumnSlots theirSlots;
    QHash<QString, QVariant> others;
    {
        // The other object's values are copied under its lock, and ours is taken afterwards. As
        // the two locks are not held together, two threads copying in opposite directions cannot
        // block each other.
        const std::lock_guard lock(other.m_lock);
        theirSlots = other.m_slots;
        others = other.m_otherProperties;
    }
    const std::lock_guard lock(m_lock);
    const auto take = [&](const QString& key, const QVariant& value) {
        if (const int index = mine.slotOf(key); index >= 0)
            m_slots.set(index, value);
        else
            m_otherProperties.insert(key, value);
    };
    // The table is kept with the class, so the same address means the same numbering and slots can
    // be copied by index. With different tables a number may mean another column, and the values
    // are matched by name.
    if (&mine == &theirs) {
        if (m_slots.isEmpty())
            m_slots = std::move(theirSlots);
        else
            theirSlots.forEach([&](int index, const QVariant& value) { m_slots.set(index, value); });
    } else {
        theirSlots.forEach([&](int index, const QVariant& value) { take(theirs.columns.at(index).name, value); });
    }
    for (auto it = others.constBegin(); it != others.constEnd(); ++it)
        take(it.key(), it.value());
}

// Built at the first request and then reused for the class. Slot numbers are positions in this
// table, so it must stay as it is while objects hold values.
const zr::model::ColumnTable& ZRManagedObject::columnTable() const
{
    if (const zr::model::ColumnTable* table = objectClass().columnTable())
        return *table;
    return buildColumnTable();
}

// Lists the entity models' columns first, the row id in front, and then the class's own properties
// that are not among them. It does not look at the open store, so slot numbers do not depend on
// which library an object came from.
const zr::model::ColumnTable& ZRManagedObject::buildColumnTable() const
{
    using zr::model::ColumnTable;
    using Kind = ColumnTable::Kind;
    const ZRManagedObjectClass& objectClass = this->objectClass();
    auto table = std::make_unique<ColumnTable>();
    QStringList names;
    if (!objectClass.entityName().isEmpty()) {
        names = modelTable(objectClass.entityName()).columns;
        for (const QString& name : objectClass.allProperties()) {
            if (!names.contains(name))
                names.append(name);
        }
    }
    for (const QString& name : std::as_const(names)) {
        // A name listed twice keeps its first position. The index is taken before the column is
        // appended, so it equals the position the column gets.
        if (name.isEmpty() || table->indexes.contains(name))
            continue;
        ColumnTable::Column column;
        column.name = name;
        column.kind = fixedColumnKind(name);
        // A slot is given to a column that is not one of the fixed ones, is accepted as a dynamic
        // property and is not kept in a field of the class. The rest stay Other and are read
        // through the hooks. These questions go to one object, yet the answers serve the whole
        // class, so they must not depend on an object's state.
        if (column.kind == Kind::Other && isDynamicProperty(name) && !isFieldColumn(name))
            column.kind = Kind::Slot;
        column.scalar = column.kind == Kind::Slot && isScalarColumn(name);
        column.savedThroughHook = savesColumnThroughHook(name);
        table->indexes.insert(name, table->size());
        table->columns.append(std::move(column));
    }
    // The table's ownership passes to the class here; the one it answers is used from now on, not
    // the local pointer.
    return *objectClass.keepColumnTable(std::move(table));
}

// The columns the object's store really has; then those of the default store, if it holds the
// table; then those of the entity models. An open store that does not know the entity gives an
// empty list and does not fall through to the models.
QStringList ZRManagedObject::columns() const
{
    const QString entity = entityName();
    std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentLibraryStoreCoordinator();
    if (!coordinator)
        coordinator = fallbackCoordinatorForEntity(entity);
    if (coordinator && coordinator->db())
        return coordinator->columnsForEntity(entity).value_or(QStringList());
    return modelTable(entity).columns;
}

QMap<QString, QString> ZRManagedObject::valueTypes() const
{
    const QString entity = entityName();
    std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentLibraryStoreCoordinator();
    if (!coordinator)
        coordinator = fallbackCoordinatorForEntity(entity);
    // Asked for on every merge: the coordinator keeps the map with its schema.
    if (coordinator && coordinator->db())
        return coordinator->valueTypesForEntity(entity);
    return modelTable(entity).valueTypes;
}

// No optional means that the key is not a field. A class that keeps a key in a field must answer
// an optional even when the field is empty, or the search would go on to the free properties.
std::optional<QVariant> ZRManagedObject::fieldValueForKey(const QString&) const
{
    return std::nullopt;
}

// False passes the value on to the free properties. A class that answers a key in
// fieldValueForKey() has to take it here too, so that reading and writing meet in the same place.
bool ZRManagedObject::setFieldValueForKey(const QVariant&, const QString&)
{
    return false;
}

// Accepts each key except the empty one, so with this answer the handlers for undefined keys are
// reached by an empty key only.
bool ZRManagedObject::isDynamicProperty(const QString& key) const
{
    return !key.isEmpty();
}

bool ZRManagedObject::isScalarColumn(const QString&) const
{
    return false;
}

// True sends the column through columnValueForKey() at saving. The answer is recorded in the
// column table and not asked again for each save.
bool ZRManagedObject::savesColumnThroughHook(const QString&) const
{
    return false;
}

// Lets a class change a slot's value on its way to the store; here it passes through. The value
// kept in the object is not touched.
QVariant ZRManagedObject::savedSlotValue(int, QVariant stored) const
{
    return stored;
}

bool ZRManagedObject::isFieldColumn(const QString&) const
{
    return false;
}

// Stands in for null in a scalar column. As it is zero, the column ends up without a kept value.
QVariant ZRManagedObject::valueForNilKey(const QString&) const
{
    return QVariant(0);
}

void ZRManagedObject::setNilValueForKey(const QString& key)
{
    setValue(valueForNilKey(key), key);
}

// An unknown key is logged and reads as no value, so a wrong key does not stop the caller.
QVariant ZRManagedObject::valueForUndefinedKey(const QString& key) const
{
    ZRLogInfo(QStringLiteral("The class %1 is not key value coding-compliant for the key %2")
                  .arg(objectClass().className(), key));
    return {};
}

void ZRManagedObject::setValueForUndefinedKey(const QVariant& value, const QString& key)
{
    ZRLogInfo(QStringLiteral("The class %1 is not key value coding-compliant for the key %2 (value:%3)")
                  .arg(objectClass().className(), key, value.toString()));
}

// --- Extensible properties

QVariantMap ZRManagedObject::extensible_properties() const
{
    // Absent and empty look the same here: both give an empty map. hasExtensibleProperties() tells
    // them apart.
    const std::lock_guard lock(m_extensibleLock);
    return m_extensibleProperties.value_or(QVariantMap());
}

bool ZRManagedObject::hasExtensibleProperties() const
{
    const std::lock_guard lock(m_extensibleLock);
    return m_extensibleProperties.has_value();
}

// Replaces the whole dictionary, and nullopt removes it. The change is registered but the object
// is not marked dirty here; setValue() does that for writes that come through it.
void ZRManagedObject::setExtensible_properties(const std::optional<QVariantMap>& properties)
{
    {
        const std::lock_guard lock(m_extensibleLock);
        if (m_extensibleProperties == properties)
            return;
        m_extensibleProperties = properties;
    }
    if (updatesChangedFields())
        registerChangedField(QStringLiteral("extensible_properties"));
}

QVariant ZRManagedObject::extensiblePropertyForKey(const QString& key) const
{
    const std::lock_guard lock(m_extensibleLock);
    return m_extensibleProperties ? normalized(m_extensibleProperties->value(key)) : QVariant();
}

// Changes one entry. The dictionary is created with the first value and stays, possibly empty,
// when the last entry is removed. Removing an entry that is not there returns early and leaves the
// object as clean as it was.
void ZRManagedObject::setExtensiblePropertyValue(const QVariant& value, const QString& key)
{
    bool changed = false;
    {
        const std::lock_guard lock(m_extensibleLock);
        if (managedObjectIsNullValue(value)) {
            if (!m_extensibleProperties || !m_extensibleProperties->contains(key))
                return;
            m_extensibleProperties->remove(key);
            changed = true;
        } else {
            if (!m_extensibleProperties)
                m_extensibleProperties = QVariantMap();
            const auto it = m_extensibleProperties->constFind(key);
            changed = it == m_extensibleProperties->constEnd() || !valuesEqual(it.value(), value);
            if (changed)
                m_extensibleProperties->insert(key, value);
        }
    }
    if (changed && updatesChangedFields())
        registerChangedField(QStringLiteral("extensible_properties"));
    setDirty(true);
}

// --- State

bool ZRManagedObject::hydrated() const
{
    // Read without the lock, since accessors ask this before their real work. The acquire load
    // pairs with the release in setHydrated(), so a thread that sees the flag also sees what was
    // written before it was set.
    return m_hydrated.load(std::memory_order_acquire);
}

void ZRManagedObject::setHydrated(bool hydrated)
{
    // The lock is taken although the flag is atomic: code under m_lock tests the flag together
    // with the row id, and it must not change between the two.
    const std::lock_guard lock(m_lock);
    m_hydrated.store(hydrated, std::memory_order_release);
}

bool ZRManagedObject::dirty() const
{
    return m_dirty.load(std::memory_order_acquire);
}

// Takes no lock, so it may be called from code that holds m_lock as well as from code that does
// not.
void ZRManagedObject::setDirty(bool dirty)
{
    m_dirty.store(dirty, std::memory_order_release);
}

bool ZRManagedObject::deleted() const
{
    return zr::lockedValue(m_lock, m_deleted);
}

void ZRManagedObject::setDeleted(bool deleted)
{
    zr::setLockedValue(m_lock, m_deleted, deleted);
}

bool ZRManagedObject::savesSuspended() const
{
    return zr::lockedValue(m_lock, m_savesSuspended);
}

void ZRManagedObject::setSavesSuspended(bool suspended)
{
    zr::setLockedValue(m_lock, m_savesSuspended, suspended);
}

bool ZRManagedObject::saveDeferred() const
{
    return zr::lockedValue(m_lock, m_saveDeferred);
}

void ZRManagedObject::setSaveDeferred(bool deferred)
{
    zr::setLockedValue(m_lock, m_saveDeferred, deferred);
}

bool ZRManagedObject::deletionDeferred() const
{
    return zr::lockedValue(m_lock, m_deletionDeferred);
}

void ZRManagedObject::setDeletionDeferred(bool deferred)
{
    zr::setLockedValue(m_lock, m_deletionDeferred, deferred);
}

bool ZRManagedObject::ignoredForAnalytics() const
{
    return zr::lockedValue(m_lock, m_ignoredForAnalytics);
}

void ZRManagedObject::setIgnoredForAnalytics(bool ignored)
{
    zr::setLockedValue(m_lock, m_ignoredForAnalytics, ignored);
}

quint64 ZRManagedObject::imageVersion() const
{
    return zr::lockedValue(m_lock, m_imageVersion);
}

void ZRManagedObject::setImageVersion(quint64 version)
{
    zr::setLockedValue(m_lock, m_imageVersion, version);
}

void ZRManagedObject::refreshImage()
{
    const std::lock_guard lock(m_lock);
    // Counted up under the lock, so two refreshes at the same time raise the version by two.
    ++m_imageVersion;
}

namespace {

std::mutex& pictureSourceLock()
{
    static std::mutex lock;
    return lock;
}

ZRManagedObject::PictureSource& installedPictureSource()
{
    static ZRManagedObject::PictureSource source;
    return source;
}

// Picks one function of the installed picture source by member pointer, copies it under the lock
// and calls it afterwards, so a slow picture does not hold up other threads. Without a source the
// result is an empty path or a null image.
template <class T, class Getter>
T askPictureSource(const ZRManagedObject& object, Getter ZRManagedObject::PictureSource::*which)
{
    Getter getter;
    {
        const std::lock_guard lock(pictureSourceLock());
        getter = installedPictureSource().*which;
    }
    return getter ? getter(object) : T();
}

} // namespace

void ZRManagedObject::setPictureSource(PictureSource source)
{
    const std::lock_guard lock(pictureSourceLock());
    installedPictureSource() = std::move(source);
}

QString ZRManagedObject::imageRepresentation() const
{
    return askPictureSource<QString>(*this, &PictureSource::thumbnailPath);
}

QImage ZRManagedObject::thumbnail() const
{
    return askPictureSource<QImage>(*this, &PictureSource::thumbnail);
}

QImage ZRManagedObject::thumbnailIcon() const
{
    return askPictureSource<QImage>(*this, &PictureSource::icon);
}

QImage ZRManagedObject::image() const
{
    return askPictureSource<QImage>(*this, &PictureSource::image);
}

QStringList ZRManagedObject::changedFields() const
{
    return zr::lockedValue(m_lock, m_changedFields);
}

// One bit per column, 64 to a word: index 70 is bit 6 of word 1, as 70 >> 6 is 1 and 70 & 63 is 6.
// Words beyond the end count as unset. The caller holds m_lock.
bool ZRManagedObject::changedBitLocked(int index) const
{
    const qsizetype word = index >> 6;
    return word < m_changedBits.size() && (m_changedBits.at(word) >> (index & 63)) & 1u;
}

void ZRManagedObject::setChangedBitLocked(int index, bool changed)
{
    const qsizetype word = index >> 6;
    // The words grow when a bit is set for the first time. Clearing a bit beyond the end needs no
    // word, as it already reads as unset.
    if (word >= m_changedBits.size()) {
        if (!changed)
            return;
        m_changedBits.resize(word + 1, 0);
    }
    const std::uint64_t bit = std::uint64_t(1) << (index & 63);
    if (changed)
        m_changedBits[word] |= bit;
    else
        m_changedBits[word] &= ~bit;
}

// Adds a column to the list of changes once, in the order of the first edits. Columns of the table
// are checked by their bit; keys outside it have no bit, and the list itself is searched for them.
void ZRManagedObject::registerChangedLocked(int index, const QString& key)
{
    if (index < 0) {
        if (!m_changedFields.contains(key))
            m_changedFields.append(key);
        return;
    }
    if (changedBitLocked(index))
        return;
    setChangedBitLocked(index, true);
    m_changedFields.append(key);
}

// For setters of values kept outside the slots. The column index is looked up before the lock is
// taken, since the first request may have to build the table.
void ZRManagedObject::registerChangedField(const QString& key)
{
    const int index = columnTable().indexOf(key);
    const std::lock_guard lock(m_lock);
    // A new row and a row being loaded have nothing to compare against.
    if (!m_rowUID.has_value() || !m_hydrated)
        return;
    registerChangedLocked(index, key);
}

void ZRManagedObject::unregisterChangedField(const QString& key)
{
    const int index = columnTable().indexOf(key);
    const std::lock_guard lock(m_lock);
    if (m_changedFields.isEmpty())
        return;
    // A column of the table is listed only while its bit is set.
    if (index >= 0) {
        if (!changedBitLocked(index))
            return;
        setChangedBitLocked(index, false);
    }
    m_changedFields.removeAll(key);
}

// Forgets the changes without touching the values; list, bits and dirty flag have to go together,
// as the bits decide whether a column can be listed again.
void ZRManagedObject::unregisterChangedFields()
{
    const std::lock_guard lock(m_lock);
    m_changedFields.clear();
    m_changedBits.clear();
    m_dirty = false;
}

// --- Life cycle

bool ZRManagedObject::hydrate(ZRError* error)
{
    // A temporary object has no row to load, so this reports success and leaves the hydrated flag
    // alone.
    if (hydrated() || temporary())
        return true;
    const std::shared_ptr<ZRManagedObject> self = sharedSelf();
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentLibraryStoreCoordinator();
    if (!self || !coordinator)
        return false;
    // The flag is set before the values arrive. The setters used while loading call hydrate() on
    // an object that is not hydrated, and the load would start again from inside itself.
    runOnSyncQueue([this] {
        willhydrate();
        setHydrated(true);
    });
    ZRError failure;
    const bool loaded = coordinator->hydrateManagedObject(self, &failure);
    runOnSyncQueue([this] {
        didhydrate();
        registerForNotifications();
        // Filling in the values can mark the object dirty; the flag is cleared so that a loaded
        // row is not written back.
        setDirty(false);
    });
    if (!loaded)
        zrSetError(error, failure);
    return loaded;
}

// Empties the object down to its identity, so the next read loads the row again. With save set to
// false, edits not yet saved are dropped with the values.
void ZRManagedObject::dehydrateAndSaveIfDirty(bool save)
{
    if (save && dirty())
        this->save();
    if (!hydrated())
        return;
    runOnSyncQueue([this] {
        unregisterChangedFields();
        {
            const std::lock_guard lock(m_lock);
            m_slots.clear();
            m_otherProperties.clear();
        }
        willDehydrate();
        unregisterForNotifications();
        {
            const std::lock_guard lock(m_lock);
            // Besides saving memory this makes the next load possible: setCreated_at() ignores a
            // date while one is set, so the stored one could not come in otherwise.
            m_updatedAt = QVariant();
            m_createdAt = QVariant();
        }
        {
            const std::lock_guard lock(m_extensibleLock);
            m_extensibleProperties.reset();
        }
        // Follows after the values are gone. Marked earlier, a reader could start a new load whose
        // values the rest of this block would throw away.
        setHydrated(false);
        didDehydrate();
        _clearCaches();
        setDirty(false);
    });
}

// Hands the object to the coordinator, which saves it before its commit.
void ZRManagedObject::saveBeforeCommit()
{
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentLibraryStoreCoordinator();
    const std::shared_ptr<ZRManagedObject> self = sharedSelf();
    if (coordinator && self)
        coordinator->saveBeforeCommit(self);
    else
        save();
}

// Runs _save() inside a write transaction and sends the notice once the transaction has committed.
// True also means that there was nothing to write. False comes back without an error being set
// when the object has no coordinator or no owning shared_ptr.
bool ZRManagedObject::save(ZRError* error)
{
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentLibraryStoreCoordinator();
    const std::shared_ptr<ZRManagedObject> self = sharedSelf();
    if (!coordinator || !self)
        return false;
    // Row id and changed columns are noted before the write, which can alter both, so the object
    // can be put back if the commit fails.
    const std::optional<qint64> rowBefore = rowUID();
    const QStringList fieldsBefore = changedFields();
    bool saved = false;
    bool wrote = false;
    bool announce = false;
    ZRError failure;
    // The level commits even when the write failed: the refused statement
    // changed nothing, and a NO would roll back an enclosing transaction's
    // other work behind its back.
    const bool committed = coordinator->immediateWriteTransaction([&] {
        if (savesSuspended()) {
            // With saves suspended the call counts as done; the object stays dirty, so a save
            // after the suspension still writes it.
            saved = true;
            return true;
        }
        saved = _save(&failure, &wrote, &announce);
        return true;
    });
    if (!committed) {
        if (wrote) {
            // The row was written inside a transaction that did not commit:
            // the object is as unsaved as before.
            if (!rowBefore)
                setRowUID(std::nullopt);
            for (const QString& field : fieldsBefore)
                registerChangedField(field);
            setDirty(true);
        }
        saved = false;
        // A failed commit has its own error, which replaces the one of the write. If the database
        // names none, a general one is made, so a caller that passes an error gets a filled one.
        failure = coordinator->lastDatabaseError();
        if (failure.isNull()) {
            failure = ZRError::errorWithSender(
                objectClass().className(), 0, QStringLiteral("The transaction of the save did not commit"));
        }
    }
    if (saved && announce)
        sendUpdateNotification();
    if (!saved)
        zrSetError(error, failure);
    return saved;
}

// Decides whether a write is needed and does it; to be called inside the transaction of save().
// Through `wrote` the caller learns whether a row may have to be undone, and through `announce`
// whether to send the notice after the commit.
bool ZRManagedObject::_save(ZRError* error, bool* wrote, bool* announce)
{
    bool isHydrated = false;
    bool isDirty = false;
    bool isDeleted = false;
    std::optional<qint64> row;
    {
        // The four values are read under one lock, so the decision below rests on a single state
        // of the object.
        const std::lock_guard lock(m_lock);
        isHydrated = m_hydrated;
        isDirty = m_dirty;
        isDeleted = m_deleted;
        row = m_rowUID;
    }
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentLibraryStoreCoordinator();
    if (!isHydrated || !isDirty || isDeleted || !coordinator || isVirtual())
        return true;
    if (updatesChangedFields() && row) {
        const QStringList fields = changedFields();
        // A stored object with no changed column is not written, and neither is one where only
        // updated_at changed: saving sets that date itself, so it does not count as an edit. An
        // object without a row skips this test, as its changes are not listed.
        if (fields.isEmpty() || fields == QStringList{QStringLiteral("updated_at")})
            return true;
    }
    if (coordinator->isSuspended()) {
        // The deferred-write pass saves the object once the coordinator runs again.
        setSaveDeferred(true);
        return true;
    }
    willSave();
    // Set after willSave() and right before the write, so the date is part of the same row. It
    // happens only for saves that really write.
    setUpdated_at(QDateTime::currentDateTimeUtc());
    ZRError failure;
    *wrote = true;
    if (!coordinator->saveManagedObject(sharedSelf(), &failure)) {
        *wrote = false;
        ZRLogError(QStringLiteral("ERROR! Failed to save: %1").arg(failure.debugDescription()));
        if (failure.isNull()) {
            failure = ZRError::errorWithSender(
                objectClass().className(), 0, QStringLiteral("The object %1 was not saved").arg(uuid()));
        }
        // The object stays dirty, and its changed columns registered, so the
        // edit is written by a later save instead of being lost.
        zrSetError(error, failure);
        return false;
    }
    setDirty(false);
    didSave();
    const std::shared_ptr<ZRManagedObjectsController> ownController = controller();
    *announce = !ownController || ownController->sendsNotifications();
    return true;
}

// Deletes the row and tells observers before and after. While the coordinator is suspended the
// deletion is merely noted and true is returned, so true does not prove that the row is gone;
// deleted() tells that.
bool ZRManagedObject::deleteObject(ZRError* error)
{
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentLibraryStoreCoordinator();
    const std::shared_ptr<ZRManagedObject> self = sharedSelf();
    if (!coordinator || !self)
        return false;
    if (coordinator->isSuspended()) {
        // The row stays until the deferred-write pass deletes the object.
        setDeletionDeferred(true);
        return true;
    }
    // Observers hear of the deletion while the row is still there, and once it
    // is gone, as they do when a controller deletes an object.
    const std::shared_ptr<ZRManagedObjectsController> ownController = controller();
    const std::shared_ptr<ZRManagedObjectsController> announcer = announcingController();
    const bool announces = announcer && announcer->sendsNotifications();
    if (announces)
        zr::postAnnouncementForDeletingManagedObject(ZRNotificationCenter::defaultCenter(), self);
    bool removed = false;
    ZRError failure;
    const bool committed = coordinator->immediateWriteTransaction([&] {
        // Called inside the transaction, so what the hook writes is committed or undone together
        // with the deletion of the row.
        willDelete();
        clearCaches();
        removed = coordinator->deleteManagedObject(self, &failure);
        setDirty(false);
        return true;
    });
    if (!committed) {
        // The statement may have succeeded, but without the commit the row is still in the file,
        // so the deletion counts as failed.
        removed = false;
        if (failure.isNull())
            failure = coordinator->lastDatabaseError();
    }
    setDeleted(removed);
    if (removed) {
        // The controller's unregistering posts its did-delete notice.
        if (ownController)
            ownController->unregisterDeletedObjectFromContext(self);
        else if (announces)
            zr::postNotificationForDeletingManagedObject(ZRNotificationCenter::defaultCenter(), self);
        didDelete();
        return true;
    }
    if (failure.isNull()) {
        failure = ZRError::errorWithSender(
            objectClass().className(), 0, QStringLiteral("The object %1 was not deleted").arg(uuid()));
    }
    zrSetError(error, failure);
    return false;
}

// A noted deletion wins over a noted save, as writing a row just to delete it would be pointless.
// The flags are cleared before the work, because deleteObject() and save() set them again if the
// coordinator is suspended once more.
bool ZRManagedObject::processDeferredWrite()
{
    if (deletionDeferred()) {
        setDeletionDeferred(false);
        setSaveDeferred(false);
        return deleteObject();
    }
    if (saveDeferred()) {
        setSaveDeferred(false);
        return save();
    }
    return true;
}

bool ZRManagedObject::processDeferredWrites(const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator,
    const QList<std::shared_ptr<ZRManagedObject>>& objects)
{
    return processDeferredWrites(coordinator, objects,
        [](const std::shared_ptr<ZRManagedObject>& object, bool) { return object->processDeferredWrite(); }, {});
}

bool ZRManagedObject::processDeferredWrites(const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator,
    const QList<std::shared_ptr<ZRManagedObject>>& objects, const DeferredWrite& write,
    const std::function<void(const std::shared_ptr<ZRManagedObject>& object)>& deletionRestored)
{
    // What is needed to put an object back if the pass does not commit: the write changes the row
    // id, the change list and the flags of the object itself.
    struct Pending {
        std::shared_ptr<ZRManagedObject> object;
        std::optional<qint64> rowUID;
        QStringList changedFields;
        bool deletion;
    };
    QList<Pending> pending;
    for (const std::shared_ptr<ZRManagedObject>& object : objects) {
        // Null entries and objects without a noted write are skipped. If none remain, the pass
        // succeeds without needing a coordinator.
        if (object && (object->deletionDeferred() || object->saveDeferred()))
            pending.append({object, object->rowUID(), object->changedFields(), object->deletionDeferred()});
    }
    if (pending.isEmpty())
        return true;
    if (!coordinator)
        return false;
    bool succeeded = true;
    // An immediate transaction: these are writes, and a deferred one could be
    // refused for a read snapshot older than the merge that just ended.
    const bool committed = coordinator->immediateWriteTransaction([&] {
        // The write stands before && on purpose: it runs for each entry even after one has failed.
        // If the first of three fails, the other two are still written and the result is false.
        for (const Pending& entry : std::as_const(pending))
            succeeded = write(entry.object, entry.deletion) && succeeded;
        return true;
    });
    if (committed)
        return succeeded;
    // Nothing of the pass reached the file: every write waits for the next pass.
    for (const Pending& entry : std::as_const(pending)) {
        ZRManagedObject& object = *entry.object;
        // The row id goes back first. registerChangedField() below ignores an object without a
        // row, so a stored object must have its id again before its columns are registered.
        object.setRowUID(entry.rowUID);
        if (entry.deletion) {
            object.setDeleted(false);
            object.setDeletionDeferred(true);
            if (deletionRestored)
                deletionRestored(entry.object);
        } else {
            for (const QString& field : entry.changedFields)
                object.registerChangedField(field);
            object.setDirty(true);
            object.setSaveDeferred(true);
        }
    }
    return false;
}

// For a row that was changed from outside: the values in memory are dropped, unsaved edits too,
// and the next read gets the new ones. After revert() the object is already dehydrated, so the
// second call returns early.
bool ZRManagedObject::update()
{
    if (dirty()) {
        ZRLogInfo(QStringLiteral("%1 was edited and saved externally.").arg(description().trimmed()));
        revert();
    }
    dehydrateAndSaveIfDirty(false);
    return true;
}

bool ZRManagedObject::revert()
{
    setDirty(false);
    dehydrateAndSaveIfDirty(false);
    return true;
}

// Clears the columns as an edit, so the emptied row reaches the store with the next save. The
// creation date stays as well, because setCreated_at() ignores null, and scalar columns go to
// their value for null.
void ZRManagedObject::reset()
{
    if (!hydrated())
        hydrate();
    for (const QString& column : columns()) {
        // The row's identity stays: without it a stored object would lose its
        // row (a new one would be inserted) or its uuid, by which notifications,
        // sync events and the identity map know it.
        if (column == ZRSQLiteRowID || column == QLatin1String("uuid"))
            continue;
        setValue(QVariant(), column);
    }
    clearCaches();
}

// Does the clearing itself and is used where the code already runs on the sync queue or the object
// is just being set up; clearCaches() is the way in for other code. A reset cache means unknown
// and is worked out again when asked for.
void ZRManagedObject::_clearCaches()
{
    const std::lock_guard lock(m_lock);
    m_cachedExternalURLs.reset();
    m_cachedExternalIDs.reset();
    m_cachedRepositoryIDs.reset();
    m_cachedExternalIdentifier.reset();
    m_noStoredQorvaID = false;
    m_subsection.reset();
}

void ZRManagedObject::clearCaches()
{
    runOnSyncQueue([this] { _clearCaches(); });
}

// Fills the caches with empty results, which are different from reset ones: empty means known to
// be none, so no look-up follows. Code that stores an identifier afterwards has to clear the
// matching cache, or the empty answer stays.
void ZRManagedObject::knowsItHasNoStoredIdentifiers()
{
    runOnSyncQueue([this] {
        const std::lock_guard lock(m_lock);
        m_cachedExternalURLs.emplace();
        m_cachedExternalIDs.emplace();
        m_cachedRepositoryIDs.emplace();
        m_noStoredQorvaID = true;
    });
}

// Drops one cache and leaves the others, so a change to one kind of identifier does not cost the
// look-ups of the rest.
void ZRManagedObject::clearCacheOfKind(CacheKind kind)
{
    runOnSyncQueue([this, kind] {
        const std::lock_guard lock(m_lock);
        switch (kind) {
        case CacheKind::ExternalURLs:
            m_cachedExternalURLs.reset();
            break;
        case CacheKind::ExternalIDs:
            m_cachedExternalIDs.reset();
            break;
        case CacheKind::RepositoryIDs:
            m_cachedRepositoryIDs.reset();
            break;
        }
    });
}

void ZRManagedObject::clearExternalURLCache()
{
    clearCacheOfKind(CacheKind::ExternalURLs);
}

void ZRManagedObject::clearExternalIDCache()
{
    clearCacheOfKind(CacheKind::ExternalIDs);
}

void ZRManagedObject::clearRepositoryIDCache()
{
    clearCacheOfKind(CacheKind::RepositoryIDs);
}

void ZRManagedObject::sendUpdateNotification()
{
    // Each announcement is a turn of the main thread's loop, woken from
    // another thread: an import saving thousands of rows spent a tenth of its
    // storing time on announcements nobody was listening for.
    if (!ZRNotificationCenter::defaultCenter().hasObserversForName(ZRManagedObjectDidSaveNotification))
        return;
    // Held weakly: an object that has gone by then is announced without object.
    const std::weak_ptr<const ZRManagedObject> weak = weak_from_this();
    zr::enqueueOnMainThread([weak] {
        // The notice carries the identifier as text and not the object. It stays an invalid value
        // when the object has gone or has no row, so observers must be ready for a notice without
        // an object.
        QVariant object;
        if (const std::shared_ptr<const ZRManagedObject> saved = weak.lock()) {
            const QString identifier = saved->identifier();
            if (!identifier.isEmpty())
                object = identifier;
        }
        ZRNotificationCenter::defaultCenter().post(ZRManagedObjectDidSaveNotification, object);
    });
}

// --- Library sections

QString ZRManagedObject::subsection() const
{
    {
        // An empty answer is kept too, as the optional tells "looked up and empty" from "not
        // looked up". The lock is released before the store is asked; two threads may then both
        // look it up and store the result one after the other.
        const std::lock_guard lock(m_lock);
        if (m_subsection)
            return *m_subsection;
    }
    if (temporary() || !searchresult())
        return {};
    const std::shared_ptr<ZRSyncEventAccess> access = syncEventAccess();
    if (!access)
        return {};
    const QString stored = access->subsectionForObject(sharedSelf());
    const std::lock_guard lock(m_lock);
    m_subsection = stored;
    return stored;
}

// The value is remembered even for a temporary object, for which nothing is stored. subsection()
// looks at the remembered value first, so it answers it there too until the caches are cleared.
void ZRManagedObject::setSubsection(const QString& subsection)
{
    if (!temporary()) {
        if (const std::shared_ptr<ZRSyncEventAccess> access = syncEventAccess())
            access->setSubsection(subsection, sharedSelf());
    }
    const std::lock_guard lock(m_lock);
    m_subsection = subsection;
}

// Two objects without a section fit together, but one with and one without do not.
bool ZRManagedObject::isCompatibleSubsection(const QString& subsection) const
{
    const QString own = this->subsection();
    if (own.isEmpty() || subsection.isEmpty())
        return own.isEmpty() && subsection.isEmpty();
    return own == subsection;
}

// An object without a coordinator counts as a search result, the same as one from the store with
// that prefix. Objects of other stores belong to the library.
bool ZRManagedObject::searchresult() const
{
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentLibraryStoreCoordinator();
    // Only the non-resident store prefixes its identifiers, with "nr--".
    return !coordinator || coordinator->UUIDPrefix() == QLatin1String("nr--");
}

// True for library objects, and for search results whose section starts with "online--".
bool ZRManagedObject::curated() const
{
    return !searchresult() || tomelyOnline();
}

bool ZRManagedObject::tomelyOnline() const
{
    return subsection().startsWith(QLatin1String("online--"));
}

// Asks the coordinator for the controller by class name and uses it through the interface alone.
// Null without a coordinator, and also when the controller is missing or does not implement the
// interface; callers then go on without a stored section.
std::shared_ptr<ZRSyncEventAccess> ZRManagedObject::syncEventAccess() const
{
    const std::shared_ptr<ZRPersistentStoreCoordinator> coordinator = persistentLibraryStoreCoordinator();
    if (!coordinator)
        return nullptr;
    return std::dynamic_pointer_cast<ZRSyncEventAccess>(
        coordinator->controllerOfClass(QStringLiteral("ZRSyncController")));
}
