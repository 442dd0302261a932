#pragma once

#include "platform/dispatch/ZRDispatchQueue.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class ZRManagedObject;
namespace zr::model {
struct ColumnTable;
}

// What a stored-object class answers at class level: its table, its model type,
// its controller class and how to make an instance. Each entity class owns one
// static instance and registers it, which lets the loader find the class of a
// table by name ("ZR" + entity name) without run-time class lookup.
class ZRManagedObjectClass {
public:
    using Factory = std::function<std::shared_ptr<ZRManagedObject>()>;
    // For tables shared by several classes: the class of a row by its "type" value.
    using TypeHook = std::function<const ZRManagedObjectClass*(qint64 type)>;

    // The per-class serial queues of stored objects.
    enum QueueKind : unsigned {
        // Hydration, dehydration and the clearing of caches.
        SyncQueue = 1u << 0,
        ChangeRegistrationQueue = 1u << 1,
        ExtensiblePropertyQueue = 1u << 2,
        NotificationQueue = 1u << 3,
        AllQueues = SyncQueue | ChangeRegistrationQueue | ExtensiblePropertyQueue | NotificationQueue,
    };

    // The value the class queues carry under their own key, so a block that
    // already runs on one of them re-enters it inline (zr_dispatch_sync).
    static constexpr std::intptr_t queueMarker = 1;

    struct Description {
        QString className; // "ZRPublication"
        QString entityName; // "Publication"; empty for abstract classes
        qint64 modelType = 99;
        const ZRManagedObjectClass* superclass = nullptr;
        Factory factory;
        QString managedObjectsController; // class name of the entity's controller
        TypeHook classForType;
        bool updatesChangedFields = false; // save only the changed columns
        // Columns the class adds to its superclass's (see allProperties).
        QStringList properties;
        // The queues (QueueKind bits) the class makes for itself; it shares the
        // others with its superclass.
        unsigned ownQueues = 0;
        // Keys the class adds to its superclass's list of keys that archives
        // leave out (see unacceptableDictionaryKeysForArchiveRepresentation).
        QStringList unacceptableArchiveKeys;
    };

    explicit ZRManagedObjectClass(Description description);
    ~ZRManagedObjectClass();
    ZRManagedObjectClass(const ZRManagedObjectClass&) = delete;
    ZRManagedObjectClass& operator=(const ZRManagedObjectClass&) = delete;

    const QString& className() const { return m_description.className; }
    const QString& entityName() const { return m_description.entityName; }
    qint64 modelType() const { return m_description.modelType; }
    const ZRManagedObjectClass* superclass() const { return m_description.superclass; }
    const QString& managedObjectsController() const { return m_description.managedObjectsController; }
    bool updatesChangedFields() const { return m_description.updatesChangedFields; }

    bool isPolymorphic() const { return static_cast<bool>(m_description.classForType); }
    // The class or one of its ancestors shares its table with other classes.
    bool descendsFromPolymorphicEntityClass() const;
    // The class's columns: "ROWID", "uuid", "created_at", "updated_at",
    // "extensible_properties", then those each class down to this one adds. A
    // class of a polymorphic family reads and writes only these.
    QStringList allProperties() const;
    // allProperties joined by ",", for SQL column lists.
    QString allPropertiesString() const;
    // Null for a class that is not polymorphic or a type it does not know.
    const ZRManagedObjectClass* classForType(qint64 type) const;

    // The class itself or one of its descendants of `other`.
    bool isSubclassOfClass(const ZRManagedObjectClass& other) const;
    // The same by class name: the class or one of its ancestors is named so.
    bool isSubclassOfClassNamed(const QString& className) const;

    // The model type an instance announces itself under, which follows from
    // the class's ancestry alone: derived by `derive` on first use, then kept.
    qint64 instanceModelType(qint64 (*derive)(const ZRManagedObjectClass&)) const;

    // A new, uninitialised instance; null when the class has no factory.
    std::shared_ptr<ZRManagedObject> makeObject() const;

    // The serial queues of the class, each made on first request and labelled
    // "com.halvorsek." + the lower-case class name + ".sync", ".change.registration",
    // ".extprop" or ".notify". A class that does not make a queue of its own
    // answers its superclass's, so such classes share one queue per purpose.
    ZRDispatchQueue sharedSyncQueue() const { return queue(SyncQueue); }
    ZRDispatchQueue sharedChangeRegistrationQueue() const { return queue(ChangeRegistrationQueue); }
    ZRDispatchQueue sharedExtensiblePropertyQueue() const { return queue(ExtensiblePropertyQueue); }
    ZRDispatchQueue sharedNotificationQueue() const { return queue(NotificationQueue); }

    // Keys that the archive representation leaves out: "searchresult",
    // "temporary", "update_count" and those each class down to this one adds.
    QStringList unacceptableDictionaryKeysForArchiveRepresentation() const;
    // The public representation leaves out the same keys as the archive one.
    QStringList unacceptableDictionaryKeysForPublicRepresentation() const
    {
        return unacceptableDictionaryKeysForArchiveRepresentation();
    }

    // The registry of classes by class name. Registering a second class under a
    // name replaces the first.
    static void registerClass(const ZRManagedObjectClass& objectClass);
    static void unregisterClass(const ZRManagedObjectClass& objectClass);
    static const ZRManagedObjectClass* classNamed(const QString& className);

    // The class's column table, which the stored-object base resolves on first
    // use and the class keeps (and frees) from then on; null before.
    const zr::model::ColumnTable* columnTable() const { return m_columnTable.load(std::memory_order_acquire); }
    // Keeps the table unless one was kept already; answers the kept one.
    const zr::model::ColumnTable* keepColumnTable(std::unique_ptr<zr::model::ColumnTable> table) const;

private:
    struct QueueState;

    ZRDispatchQueue queue(QueueKind kind) const;

    Description m_description;
    std::unique_ptr<QueueState> m_queues;
    static constexpr qint64 notDerived = INT64_MIN;
    mutable std::atomic<qint64> m_instanceModelType{notDerived};
    mutable std::atomic<const zr::model::ColumnTable*> m_columnTable{nullptr};
};
