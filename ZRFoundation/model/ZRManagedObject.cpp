/*
 * Holds one row's column values, uuid, row id and save state in memory, guarded by m_lock.
 * objectForRow makes an unhydrated object and ties it to its database and controller;
 * setColumnValue then takes loaded values and setValue takes edits. An edit is listed in
 * m_changedFields only when the object is hydrated and has a row id; otherwise it just sets the
 * dirty flag. unregisterChangedFields clears both again. The coordinator, database and controller
 * are held weakly, so their getters can answer null.
 */
#include "ZRFoundation/model/ZRManagedObject.h"

#include "ZRFoundation/controllers/ZRManagedObjectsController.h"
#include "ZRFoundation/storage/ZRPersistentStoreCoordinator.h"
#include "ZRFoundation/storage/ZRSQLiteDatabase.h"

ZRManagedObject::ZRManagedObject() = default;

// A controller that has already gone is skipped. The object can no longer be shared at this point,
// so the controller is told only its uuid.
ZRManagedObject::~ZRManagedObject()
{
    // The identity map keeps weak references; it drops this entry now rather
    // than when the uuid is next looked up.
    if (const std::shared_ptr<ZRManagedObjectsController> controller = m_controller.lock())
        controller->managedObjectWillDeallocate(m_uuid);
}

const ZRManagedObjectClass& ZRManagedObject::staticClass()
{
    // Built once, on the first call. Its address serves as the identity that isSubclassOfClass
    // compares.
    static const ZRManagedObjectClass managedObjectClass({
        .className = QStringLiteral("ZRManagedObject"),
        .entityName = QString(),
        .modelType = 99,
        .superclass = nullptr,
        .factory = [] { return std::make_shared<ZRManagedObject>(); },
    });
    return managedObjectClass;
}

const ZRManagedObjectClass& ZRManagedObject::objectClass() const
{
    return staticClass();
}

const ZRManagedObjectClass* ZRManagedObject::classForEntity(const QString& entityName)
{
    // Abstract classes have an empty entity name, which would otherwise become a lookup of plain
    // "ZR".
    if (entityName.isEmpty())
        return nullptr;
    return ZRManagedObjectClass::classNamed(QStringLiteral("ZR") + entityName);
}

std::shared_ptr<ZRManagedObject> ZRManagedObject::objectForRow(const ZRManagedObjectClass& objectClass,
    const std::shared_ptr<ZRSQLiteDatabase>& database, std::optional<qint64> rowUID,
    const std::shared_ptr<ZRManagedObjectsController>& controller)
{
    std::shared_ptr<ZRManagedObject> object = objectClass.makeObject();
    if (!object)
        return nullptr;
    if (database) {
        // This lock ends with the block because setController below takes m_lock itself, and
        // locking a std::mutex twice on one thread is not allowed.
        const std::lock_guard lock(object->m_lock);
        object->m_db = database;
        object->m_coordinator = database->persistentLibraryStoreCoordinator();
    }
    if (controller)
        object->setController(controller);
    const std::lock_guard lock(object->m_lock);
    // The row's values are not loaded yet. While this is false, writes are not listed as changed
    // columns.
    object->m_hydrated = false;
    object->m_deleted = false;
    object->m_dirty = false;
    object->m_rowUID = rowUID;
    return object;
}

QString ZRManagedObject::uuid() const
{
    const std::lock_guard lock(m_lock);
    return m_uuid;
}

void ZRManagedObject::setUuid(const QString& uuid)
{
    bool changed = false;
    {
        const std::lock_guard lock(m_lock);
        changed = m_uuid != uuid;
        if (changed)
            m_uuid = uuid;
    }
    // Done after the lock above is released, since registerChangedField takes m_lock again and
    // would deadlock.
    if (changed && updatesChangedFields())
        registerChangedField(QStringLiteral("uuid"));
}

std::optional<qint64> ZRManagedObject::rowUID() const
{
    const std::lock_guard lock(m_lock);
    return m_rowUID;
}

void ZRManagedObject::setRowUID(std::optional<qint64> rowUID)
{
    const std::lock_guard lock(m_lock);
    m_rowUID = rowUID;
}

std::shared_ptr<ZRPersistentStoreCoordinator> ZRManagedObject::persistentLibraryStoreCoordinator() const
{
    const std::lock_guard lock(m_lock);
    return m_coordinator.lock();
}

void ZRManagedObject::setPersistentLibraryStoreCoordinator(
    const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator)
{
    const std::lock_guard lock(m_lock);
    m_coordinator = coordinator;
    // The database follows the coordinator, so a null coordinator clears both. m_db is weak and
    // does not keep the database alive.
    m_db = coordinator ? coordinator->db() : nullptr;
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

void ZRManagedObject::setController(const std::shared_ptr<ZRManagedObjectsController>& controller)
{
    const std::lock_guard lock(m_lock);
    m_controller = controller;
}

bool ZRManagedObject::temporary() const
{
    const std::lock_guard lock(m_lock);
    // True both when no coordinator was ever set and when the one that was set has been destroyed.
    return m_coordinator.expired();
}

QVariant ZRManagedObject::value(const QString& key) const
{
    const std::lock_guard lock(m_lock);
    return m_properties.value(key);
}

void ZRManagedObject::setValue(const QVariant& value, const QString& key)
{
    std::unique_lock lock(m_lock);
    const auto it = m_properties.constFind(key);
    const bool had = it != m_properties.constEnd();
    // Setting an absent column to an invalid value counts as no change, but setting a present
    // column to invalid is an edit and keeps the key.
    if ((had && it.value() == value) || (!had && !value.isValid()))
        return;
    // The same test as in registerChangedField, repeated because calling that here would lock
    // m_lock twice. With row id 7 and hydrated, changing "title" from "A" to "B" and then "C"
    // lists "title" once; without a row id the object only becomes dirty.
    const bool registers = m_rowUID.has_value() && m_hydrated;
    m_properties.insert(key, value);
    m_dirty = true;
    if (registers && !m_changedFields.contains(key))
        m_changedFields.append(key);
}

QVariant ZRManagedObject::columnValueForKey(const QString& key) const
{
    // The uuid lives in its own member, not in the property dictionary. The lock is held only
    // inside this branch because value() below takes it too.
    if (key == QLatin1String("uuid")) {
        const std::lock_guard lock(m_lock);
        return m_uuid.isNull() ? QVariant() : QVariant(m_uuid);
    }
    return value(key);
}

void ZRManagedObject::setColumnValue(const QVariant& value, const QString& key)
{
    const std::lock_guard lock(m_lock);
    // Overwrites the current value even if it is an unsaved edit, so a caller that must keep edits
    // has to consult changedFields() first.
    m_properties.insert(key, value);
}

QVariantMap ZRManagedObject::properties() const
{
    const std::lock_guard lock(m_lock);
    // Answers a copy, which later writes to the object do not alter.
    return m_properties;
}

bool ZRManagedObject::hydrated() const
{
    const std::lock_guard lock(m_lock);
    return m_hydrated;
}

void ZRManagedObject::setHydrated(bool hydrated)
{
    const std::lock_guard lock(m_lock);
    m_hydrated = hydrated;
}

bool ZRManagedObject::dirty() const
{
    const std::lock_guard lock(m_lock);
    return m_dirty;
}

void ZRManagedObject::setDirty(bool dirty)
{
    const std::lock_guard lock(m_lock);
    // Leaves the list of changed columns as it is; use unregisterChangedFields to reset both.
    m_dirty = dirty;
}

bool ZRManagedObject::deleted() const
{
    const std::lock_guard lock(m_lock);
    return m_deleted;
}

void ZRManagedObject::setDeleted(bool deleted)
{
    const std::lock_guard lock(m_lock);
    m_deleted = deleted;
}

bool ZRManagedObject::saveDeferred() const
{
    const std::lock_guard lock(m_lock);
    return m_saveDeferred;
}

void ZRManagedObject::setSaveDeferred(bool deferred)
{
    const std::lock_guard lock(m_lock);
    m_saveDeferred = deferred;
}

bool ZRManagedObject::deletionDeferred() const
{
    const std::lock_guard lock(m_lock);
    return m_deletionDeferred;
}

void ZRManagedObject::setDeletionDeferred(bool deferred)
{
    const std::lock_guard lock(m_lock);
    m_deletionDeferred = deferred;
}

QStringList ZRManagedObject::changedFields() const
{
    const std::lock_guard lock(m_lock);
    return m_changedFields;
}

void ZRManagedObject::registerChangedField(const QString& key)
{
    const std::lock_guard lock(m_lock);
    // A new row and a row being loaded have nothing to compare against.
    if (!m_rowUID.has_value() || !m_hydrated)
        return;
    // A column already listed keeps its place, which preserves the order of first changes.
    if (!m_changedFields.contains(key))
        m_changedFields.append(key);
}

void ZRManagedObject::unregisterChangedField(const QString& key)
{
    const std::lock_guard lock(m_lock);
    // The dirty flag stays set even when this empties the list.
    m_changedFields.removeAll(key);
}

void ZRManagedObject::unregisterChangedFields()
{
    const std::lock_guard lock(m_lock);
    // Both are cleared under one lock, so an edit from another thread falls wholly before or
    // wholly after the reset.
    m_changedFields.clear();
    m_dirty = false;
}
