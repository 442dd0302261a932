/*
 * Gives controller tests a small entity, Memo, with its own model, table and registered controller
 * class, and a recorder for what a deletion announces. The entity, class and controller names are
 * plain strings repeated in the class description, the model JSON and the registration, and they
 * have to agree. A test registers the classes, opens a coordinator on a new file, and creates a
 * recorder before the deletion it wants to see, since earlier notifications are not recorded.
 */
#pragma once

#include "ZRFoundation/controllers/ZRManagedObjectsController.h"
#include "ZRFoundation/model/object/ZRManagedObject.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "tests/storage/CoordinatorTestSupport.h"

#include <QList>
#include <QString>

#include <memory>
#include <mutex>

namespace zr::test::controllers {

// "Memo": an entity with a controller of its own, "ZRMemosController".
class ZRMemo : public zr::test::storage::TestEntity<ZRMemo> {
public:
    // The description is a function-local static: built on first use, once, and at one address for
    // the rest of the process. The controller factory below passes that address on, so it must not
    // become a temporary.
    static const ZRManagedObjectClass& staticClass()
    {
        static const ZRManagedObjectClass memoClass({
            .className = QStringLiteral("ZRMemo"),
            .entityName = QStringLiteral("Memo"),
            .modelType = 93,
            .superclass = &ZRManagedObject::staticClass(),
            .factory = [] { return std::make_shared<ZRMemo>(); },
            .managedObjectsController = QStringLiteral("ZRMemosController"),
            .classForType = {},
            .updatesChangedFields = true,
            .properties = {},
        });
        return memoClass;
    }
};

// The entity name has to match entityName in the class description above.
inline QByteArray memoModelJSON()
{
    return R"({"entities": [
      {"name": "Memo", "attributes": [
        {"name": "uuid", "type": 700, "indexed": true},
        {"name": "created_at", "type": 900},
        {"name": "updated_at", "type": 900},
        {"name": "extensible_properties", "type": 1000},
        {"name": "title", "type": 700}]}
    ]})";
}

// The controller class of memos: the base controller under its own name.
inline void registerMemoClasses()
{
    // Registers both halves: the object class, and the controller under the very name the class
    // description gives as its managedObjectsController.
    ZRManagedObjectClass::registerClass(ZRMemo::staticClass());
    ZRManagedObjectsController::registerControllerClass(QStringLiteral("ZRMemosController"),
        [](const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, bool notify) {
            return std::make_shared<ZRManagedObjectsController>(coordinator, &ZRMemo::staticClass(), notify);
        });
}

// A coordinator on a new file holding the Memo table.
inline std::shared_ptr<zr::test::storage::TestStoreCoordinator> coordinatorWithMemos(
    const QString& fileName = QStringLiteral("memos.db"), const QString& uuidPrefix = {})
{
    auto coordinator = zr::test::storage::TestStoreCoordinator::opened(zr::test::storage::databasePath(fileName),
        zr::test::storage::writeTestModel(memoModelJSON(), QStringLiteral("memo-model.json")), uuidPrefix);
    // EXPECT and not ASSERT, because ASSERT needs a function returning void. A failure here marks
    // the test as failed but still hands back the coordinator.
    EXPECT_TRUE(coordinator->transaction([&] { return coordinator->createTablesAndIndices(); }));
    return coordinator;
}

// Records, in order, the model-change notifications of one object class's
// operation ("did" and "will" forms) posted on the default centre.
class DeletionRecorder {
public:
    // The sample only supplies the two notification names and is not kept; deletions of other
    // objects announced under those names are recorded too.
    explicit DeletionRecorder(const ZRManagedObject& sample)
    {
        for (const QString& name : {zr::announcementNameForManagedObject(sample, QStringLiteral("delete")),
                 zr::notificationNameForManagedObject(sample, QStringLiteral("delete"))}) {
            // The centre knows this observer by its address and the handler captures it, which is
            // why the class cannot be copied and the destructor takes the observer out.
            ZRNotificationCenter::defaultCenter().addObserver(this, name, {}, [this](const ZRNotification& n) {
                const std::lock_guard lock(m_mutex);
                const std::shared_ptr<ZRManagedObject> object = zr::managedObject(n);
                // A name containing "_Will" gives "will <uuid>", any other "did <uuid>"; a
                // notification without an object gives "?" in place of the uuid.
                m_events.append(
                    (n.name().contains(QLatin1String("_Will")) ? QStringLiteral("will ") : QStringLiteral("did "))
                    + (object ? object->uuid() : QStringLiteral("?")));
            });
        }
    }
    ~DeletionRecorder() { ZRNotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this)); }
    DeletionRecorder(const DeletionRecorder&) = delete;
    DeletionRecorder& operator=(const DeletionRecorder&) = delete;

    QStringList events() const
    {
        // Held until the copy is made, so a notification arriving on another thread cannot change
        // the list meanwhile.
        const std::lock_guard lock(m_mutex);
        return m_events;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_events;
};

} // namespace zr::test::controllers
