#pragma once

#include "ZRFoundation/controllers/ZRManagedObjectsController.h"
#include "ZRFoundation/foundation/ZRBundle.h"
#include "ZRFoundation/model/object/ZRManagedObject.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "tests/storage/CoordinatorTestSupport.h"
#include "tests/storage/LibraryStoreTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <memory>
#include <mutex>

namespace zr::test::controllers {

// Publications need a controller for the lookups that join them; the real one
// is not part of these tests, so the plain base stands in under its name.
inline void registerStandInPublicationsController()
{
    ZRManagedObjectsController::registerControllerClass(QStringLiteral("ZRPublicationsController"),
        [](const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, bool notify) {
            return std::make_shared<ZRManagedObjectsController>(
                coordinator, ZRManagedObject::classForEntity(QStringLiteral("Publication")), notify, true);
        });
}

// A coordinator on a new file holding every table of the application's model.
inline std::shared_ptr<zr::test::storage::TestStoreCoordinator> libraryCoordinator(
    const QString& fileName = QStringLiteral("library.db"))
{
    auto coordinator
        = zr::test::storage::TestStoreCoordinator::opened(zr::test::storage::databasePath(fileName));
    EXPECT_TRUE(coordinator->transaction([&] { return coordinator->createTablesAndIndices(); }));
    return coordinator;
}

template <class Controller>
std::shared_ptr<Controller> controllerOf(
    const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator, const QString& className)
{
    auto controller = std::dynamic_pointer_cast<Controller>(coordinator->controllerOfClass(className));
    EXPECT_TRUE(controller) << className.toStdString();
    return controller;
}

// A saved object of the entity, with the given columns, through its controller.
inline std::shared_ptr<ZRManagedObject> storedObject(const std::shared_ptr<ZRPersistentStoreCoordinator>& coordinator,
    const QString& entity, const QVariantMap& values = {})
{
    const ZRManagedObjectClass* const objectClass = ZRManagedObject::classForEntity(entity);
    EXPECT_TRUE(objectClass) << entity.toStdString();
    const std::shared_ptr<ZRManagedObjectsController> controller
        = ZRManagedObjectsController::controllerForEntity(entity, coordinator);
    auto object = ZRManagedObject::newObject(*objectClass, coordinator, controller);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        object->setValue(it.value(), it.key());
    EXPECT_TRUE(object->save());
    if (controller)
        controller->registerNewObjectWithContext(object);
    return object;
}

// Makes the application a test container while it lives: controllers then
// follow sync merges on any library, and the library root may lie anywhere.
class TestContainerScope {
public:
    TestContainerScope() { ZRBundle::setMainBundleIdentifier(ZRTomelyBundleIdentifier + QStringLiteral(".test")); }
    ~TestContainerScope() { ZRBundle::setMainBundleIdentifier(ZRTomelyBundleIdentifier); }
    TestContainerScope(const TestContainerScope&) = delete;
    TestContainerScope& operator=(const TestContainerScope&) = delete;
};

// Records, in order, the model-change notifications of the names while it
// lives, as "<name> <uuid>".
class AnnouncementRecorder {
public:
    explicit AnnouncementRecorder(const QStringList& names)
    {
        for (const QString& name : names) {
            ZRNotificationCenter::defaultCenter().addObserver(this, name, {}, [this, name](const ZRNotification& n) {
                const std::lock_guard lock(m_mutex);
                const std::shared_ptr<ZRManagedObject> object = zr::managedObject(n);
                m_events.append(name + QLatin1Char(' ') + (object ? object->uuid() : n.object().toString()));
            });
        }
    }
    ~AnnouncementRecorder() { ZRNotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this)); }
    AnnouncementRecorder(const AnnouncementRecorder&) = delete;
    AnnouncementRecorder& operator=(const AnnouncementRecorder&) = delete;

    QStringList events() const
    {
        const std::lock_guard lock(m_mutex);
        return m_events;
    }
    // Runs the main loop until `count` announcements arrived (or 2 seconds).
    QStringList waitFor(int count) const
    {
        zr::test::runMainLoopUntil([&] { return events().size() >= count; }, std::chrono::seconds(2));
        return events();
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_events;
};

} // namespace zr::test::controllers
