#pragma once

#include "ZRFoundation/model/ZRManagedObjectClass.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <mutex>
#include <optional>

class ZRManagedObjectsController;
class ZRPersistentStoreCoordinator;
class ZRSQLiteDatabase;

// One row of one table in memory. The column values live in a property
// dictionary; the object also knows its row id, uuid, store coordinator,
// database and entity controller, and which columns changed since the row was
// loaded. Entity classes derive from it, answer their own ZRManagedObjectClass
// and register it, so the loader can make them from a table name.
//
// The entity controller's identity map owns no object: it keeps weak references,
// and callers that keep an object alive share it with every later load of the
// same row.
class ZRManagedObject : public std::enable_shared_from_this<ZRManagedObject> {
public:
    ZRManagedObject();
    virtual ~ZRManagedObject();
    ZRManagedObject(const ZRManagedObject&) = delete;
    ZRManagedObject& operator=(const ZRManagedObject&) = delete;

    // The class of the base itself: no entity, model type 99.
    static const ZRManagedObjectClass& staticClass();
    // Entity classes answer their own class.
    virtual const ZRManagedObjectClass& objectClass() const;

    // The registered class named "ZR" + entity name, or null.
    static const ZRManagedObjectClass* classForEntity(const QString& entityName);

    QString entityName() const { return objectClass().entityName(); }
    qint64 modelType() const { return objectClass().modelType(); }

    // The object of an existing row of `objectClass`'s table: its coordinator is
    // the database's, `rowUID` may be absent until the row's id is read, and a
    // given controller becomes the object's. Null when the class makes no object.
    static std::shared_ptr<ZRManagedObject> objectForRow(const ZRManagedObjectClass& objectClass,
        const std::shared_ptr<ZRSQLiteDatabase>& database, std::optional<qint64> rowUID,
        const std::shared_ptr<ZRManagedObjectsController>& controller);

    QString uuid() const;
    // Stores the uuid when it differs; registers "uuid" for classes that save
    // only changed columns. Does not mark the object dirty.
    void setUuid(const QString& uuid);
    std::optional<qint64> rowUID() const;
    void setRowUID(std::optional<qint64> rowUID);

    std::shared_ptr<ZRPersistentStoreCoordinator> persistentLibraryStoreCoordinator() const;
    void setPersistentLibraryStoreCoordinator(const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator);
    std::shared_ptr<ZRSQLiteDatabase> db() const;
    std::shared_ptr<ZRManagedObjectsController> controller() const;
    void setController(const std::shared_ptr<ZRManagedObjectsController>& controller);
    // An object without a store coordinator is never written.
    bool temporary() const;

    // A column's value; invalid for no value.
    QVariant value(const QString& key) const;
    // Writes a column as an edit: registers the column as changed (see
    // registerChangedField) and marks the object dirty; nothing when the value is
    // unchanged.
    void setValue(const QVariant& value, const QString& key);
    // Writes a column as loaded from the row: neither dirty nor changed.
    void setColumnValue(const QVariant& value, const QString& key);
    // The value the store writes for a column: the uuid for "uuid", else the
    // property. Entity classes that keep columns outside the property
    // dictionary answer them here.
    virtual QVariant columnValueForKey(const QString& key) const;
    QVariantMap properties() const;

    bool hydrated() const;
    void setHydrated(bool hydrated);
    bool dirty() const;
    void setDirty(bool dirty);
    bool deleted() const;
    void setDeleted(bool deleted);
    bool saveDeferred() const;
    void setSaveDeferred(bool deferred);
    bool deletionDeferred() const;
    void setDeletionDeferred(bool deferred);

    // Policy of the class: save only the changed columns (and let loads keep them).
    virtual bool updatesChangedFields() const { return objectClass().updatesChangedFields(); }

    // Columns changed since load or the last save, in the order of their first
    // change. Only objects with a row id that are hydrated register changes.
    QStringList changedFields() const;
    void registerChangedField(const QString& key);
    void unregisterChangedField(const QString& key);
    // Empties the changed columns and clears dirty.
    void unregisterChangedFields();

    // Hooks of entity classes; empty here.
    virtual void registerForNotifications() { }
    virtual void unregisterForNotifications() { }

private:
    mutable std::mutex m_lock;
    QString m_uuid;
    std::optional<qint64> m_rowUID;
    QVariantMap m_properties;
    QStringList m_changedFields;
    bool m_hydrated = false;
    bool m_dirty = false;
    bool m_deleted = false;
    bool m_saveDeferred = false;
    bool m_deletionDeferred = false;
    std::weak_ptr<ZRPersistentStoreCoordinator> m_coordinator;
    std::weak_ptr<ZRSQLiteDatabase> m_db;
    std::weak_ptr<ZRManagedObjectsController> m_controller;
};
