/*
 * Provides the pieces that tests of stored objects share: a sync-event store kept in memory, a
 * recorder of notifications, and helpers that make a saved object or open a coordinator on a
 * model. The store keeps its entries in one append-only list, which setters extend and getters
 * filter by object uuid and subtype. Both classes guard their lists with a mutex, so a test may
 * read them while other threads write.
 */
#pragma once

#include "ZRFoundation/controllers/ZRManagedObjectsController.h"
#include "ZRFoundation/model/object/ZRManagedObject.h"
#include "ZRFoundation/model/object/ZRSyncEventAccess.h"
#include "ZRFoundation/storage/store/ZREntityModel.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "tests/storage/CoordinatorTestSupport.h"

#include <QList>
#include <QVariantMap>

#include <memory>
#include <mutex>

namespace zr::test::object {

// A sync-event store in memory, entered in a coordinator's controller table
// under the sync controller's class name.
class FakeSyncController : public ZRManagedObjectsController, public ZRSyncEventAccess {
public:
    // Tells the kinds of entry apart within the single record list; a getter sees only entries of
    // its own number.
    enum Subtype { Repository = 0, ExternalID = 10, ExternalURL = 20, OnlineService = 300, Subsection = 400 };

    // One entry as it was set. Setting the same thing twice leaves two records, so tests can count
    // the writes.
    struct Record {
        QString uuid;
        int subtype;
        QString source;
        QString value;
    };

    explicit FakeSyncController(const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator)
        : ZRManagedObjectsController(coordinator, nullptr, false)
    { }

    // The returned pointer is the same object that the coordinator's table holds, so a test can
    // fill it and inspect it later.
    static std::shared_ptr<FakeSyncController> installedIn(const std::shared_ptr<ZRPersistentStoreCoordinator>& c)
    {
        auto controller = std::make_shared<FakeSyncController>(c);
        c->registerController(controller);
        return controller;
    }

    // Must stay this text and not follow the C++ class name, or code asking for the sync
    // controller by name would not find this one.
    QString className() const override { return QStringLiteral("ZRSyncController"); }

    // Takes a bare uuid, so a test can enter records without having the object. Nothing is
    // replaced or checked for duplicates.
    void add(const QString& uuid, int subtype, const QString& source, const QString& value)
    {
        const std::lock_guard lock(m_mutex);
        m_records.append({uuid, subtype, source, value});
    }

    // Returns a copy taken under the lock, which later additions do not alter.
    QList<Record> records() const
    {
        const std::lock_guard lock(m_mutex);
        return m_records;
    }

    // Counts lookups made through the getters, including those that find nothing; records() is not
    // counted. A test can compare it before and after a call to see whether the store was asked
    // again.
    int reads() const
    {
        const std::lock_guard lock(m_mutex);
        return m_reads;
    }

    QList<QVariantMap> externalURLsForObject(const std::shared_ptr<ZRManagedObject>& object) override
    {
        return entries(object, ExternalURL);
    }
    QList<QVariantMap> externalIDsForObject(const std::shared_ptr<ZRManagedObject>& object) override
    {
        return entries(object, ExternalID);
    }
    QList<QVariantMap> repositoryIDsForObject(const std::shared_ptr<ZRManagedObject>& object) override
    {
        return entries(object, Repository);
    }
    void setExternalURL(
        const QString& url, const QString& source, const std::shared_ptr<ZRManagedObject>& object) override
    {
        add(object->uuid(), ExternalURL, source, url);
    }
    // The unnamed flag is ignored: the identifier is appended whatever its value.
    void setExternalID(
        const QString& identifier, const QString& source, const std::shared_ptr<ZRManagedObject>& object, bool) override
    {
        add(object->uuid(), ExternalID, source, identifier);
    }
    void setRepositoryID(
        const QString& identifier, const QString& source, const std::shared_ptr<ZRManagedObject>& object) override
    {
        add(object->uuid(), Repository, source, identifier);
    }
    QString qorvaIDForObject(const std::shared_ptr<ZRManagedObject>& object) override
    {
        const QList<QVariantMap> found = entries(object, OnlineService);
        // The newest entry wins because records are appended: after setting "a" and then "b" the
        // answer is "b", while records() still shows both. Without an entry the answer is a null
        // string.
        return found.isEmpty() ? QString() : found.last().value(QStringLiteral("remote_id")).toString();
    }
    void setQorvaID(const QString& storedForm, const std::shared_ptr<ZRManagedObject>& object) override
    {
        add(object->uuid(), OnlineService, QStringLiteral("online"), storedForm);
    }
    QString subsectionForObject(const std::shared_ptr<ZRManagedObject>& object) override
    {
        const QList<QVariantMap> found = entries(object, Subsection);
        return found.isEmpty() ? QString() : found.last().value(QStringLiteral("remote_id")).toString();
    }
    void setSubsection(const QString& subsection, const std::shared_ptr<ZRManagedObject>& object) override
    {
        // A subsection has no source, so the field stays empty; the getter reads only the value.
        add(object->uuid(), Subsection, QString(), subsection);
    }

private:
    // Shared by all getters; answers in the order of insertion. It takes the mutex itself, and
    // std::mutex is not recursive, so a caller must not already hold it. The object must not be
    // null.
    QList<QVariantMap> entries(const std::shared_ptr<ZRManagedObject>& object, int subtype)
    {
        const std::lock_guard lock(m_mutex);
        ++m_reads;
        QList<QVariantMap> found;
        // The const view keeps the loop from detaching the shared list.
        for (const Record& record : std::as_const(m_records)) {
            if (record.uuid == object->uuid() && record.subtype == subtype)
                found.append(QVariantMap{
                    {QStringLiteral("source_id"), record.source}, {QStringLiteral("remote_id"), record.value}});
        }
        return found;
    }

    // Mutable because the const readers lock it too.
    mutable std::mutex m_mutex;
    QList<Record> m_records;
    int m_reads = 0;
};

// Records the objects of the notifications of one name posted on the default
// centre while it lives.
class NotificationRecorder {
public:
    explicit NotificationRecorder(const QString& name)
    {
        // This object's address is both the key of the registration and the target of the lambda,
        // so the recorder must stay where it was built.
        ZRNotificationCenter::defaultCenter().addObserver(this, name, {}, [this](const ZRNotification& n) {
            const std::lock_guard lock(m_mutex);
            m_objects.append(n.object());
        });
    }
    // Runs before the members are destroyed, so the handler is unregistered while the mutex and
    // the list still exist.
    ~NotificationRecorder() { ZRNotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this)); }
    // A copy would have an address that was never registered and would record nothing.
    NotificationRecorder(const NotificationRecorder&) = delete;
    NotificationRecorder& operator=(const NotificationRecorder&) = delete;

    QVariantList objects() const
    {
        const std::lock_guard lock(m_mutex);
        return m_objects;
    }

private:
    mutable std::mutex m_mutex;
    QVariantList m_objects;
};

// A stored object of the class with the values, saved once so that it has a
// row id and is clean.
inline std::shared_ptr<ZRManagedObject> savedObject(const ZRManagedObjectClass& objectClass,
    const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, const QVariantMap& values = {})
{
    auto object = ZRManagedObject::newObject(objectClass, coordinator);
    // QVariantMap iterates in key order, so setters run sorted by key, not in the order the caller
    // wrote them.
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        object->setValue(it.value(), it.key());
    // Failures are reported but do not stop the caller, which still receives the object.
    EXPECT_TRUE(object->save());
    EXPECT_TRUE(object->rowUID());
    EXPECT_FALSE(object->dirty());
    return object;
}

// A coordinator on a file of the test's home with one of the application's
// entity models ("Tomely", "Tomely-QueueEvent"); for a new file it makes the
// tables.
inline std::shared_ptr<zr::test::storage::TestStoreCoordinator> coordinatorWithModel(
    const QString& modelName, const QString& fileName, bool newFile = true)
{
    auto coordinator = zr::test::storage::TestStoreCoordinator::opened(
        zr::test::storage::databasePath(fileName), ZREntityModel::pathForModelNamed(modelName));
    // Pass false to open a file again that an earlier call set up; its tables are then left as
    // they are.
    if (newFile) {
        EXPECT_TRUE(coordinator->transaction([&] { return coordinator->createTablesAndIndices(); }));
    }
    return coordinator;
}

} // namespace zr::test::object
