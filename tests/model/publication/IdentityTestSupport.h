#pragma once

#include "tests/model/object/ObjectTestSupport.h"
#include "tests/model/publication/DisplayTestSupport.h"

#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/object/ZRModelType.h"
#include "platform/notifications/ZRNotificationCenter.h"

#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <mutex>

namespace zr::test::publication {

using zr::test::object::FakeSyncController;

// The update announcements of publications posted while it lives: the uuid of
// each object and the user information.
class UpdateRecorder {
public:
    UpdateRecorder()
    {
        ZRNotificationCenter::defaultCenter().addObserver(this,
            zr::notificationNameForModelType(ZRModelTypePublication, QStringLiteral("update")), {},
            [this](const ZRNotification& notification) {
                const std::shared_ptr<ZRManagedObject> object = zr::managedObject(notification);
                const std::lock_guard lock(m_mutex);
                m_updates.append({object ? object->uuid() : QString(), notification.userInfo()});
            });
    }
    ~UpdateRecorder() { ZRNotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(this)); }
    UpdateRecorder(const UpdateRecorder&) = delete;
    UpdateRecorder& operator=(const UpdateRecorder&) = delete;

    struct Update {
        QString uuid;
        QVariantMap userInfo;
    };
    // The announcements of one publication, once the main queue delivered
    // `count` of them (or gave up waiting).
    QList<Update> updatesOf(const QString& uuid, int count = 1) const
    {
        zr::test::runMainLoopUntil([&] { return of(uuid).size() >= count; });
        return of(uuid);
    }

private:
    QList<Update> of(const QString& uuid) const
    {
        const std::lock_guard lock(m_mutex);
        QList<Update> found;
        for (const Update& update : m_updates) {
            if (update.uuid == uuid)
                found.append(update);
        }
        return found;
    }

    mutable std::mutex m_mutex;
    QList<Update> m_updates;
};

// The in-memory sync-event store as a real one answers: the latest value of
// each source, a source whose latest value is empty being removed.
class RemovingSyncController : public FakeSyncController {
public:
    using FakeSyncController::FakeSyncController;

    QList<QVariantMap> externalURLsForObject(const std::shared_ptr<ZRManagedObject>& object) override
    {
        return latest(FakeSyncController::externalURLsForObject(object));
    }
    QList<QVariantMap> externalIDsForObject(const std::shared_ptr<ZRManagedObject>& object) override
    {
        return latest(FakeSyncController::externalIDsForObject(object));
    }
    QList<QVariantMap> repositoryIDsForObject(const std::shared_ptr<ZRManagedObject>& object) override
    {
        return latest(FakeSyncController::repositoryIDsForObject(object));
    }

private:
    static QList<QVariantMap> latest(const QList<QVariantMap>& entries)
    {
        QList<QVariantMap> kept;
        for (const QVariantMap& entry : entries) {
            const QString source = entry.value(QStringLiteral("source_id")).toString();
            kept.removeIf([&](const QVariantMap& earlier) {
                return earlier.value(QStringLiteral("source_id")).toString() == source;
            });
            if (!entry.value(QStringLiteral("remote_id")).toString().isEmpty())
                kept.append(entry);
        }
        return kept;
    }
};

// A library with an in-memory sync-event store in place of the sync
// controller.
template <class SyncStore> class IdentityLibraryWith : public ::testing::Test {
protected:
    std::shared_ptr<TestCoordinator> coordinator = TestCoordinator::library();
    std::shared_ptr<SyncStore> syncEvents = [this] {
        auto store = std::make_shared<SyncStore>(coordinator);
        coordinator->registerController(store);
        return store;
    }();

    // The last value recorded for the publication under the source (records
    // are appended; an empty value is a removal).
    QString recorded(const std::shared_ptr<ZRPublication>& publication, int subtype, const QString& source) const
    {
        QString value;
        for (const FakeSyncController::Record& record : syncEvents->records()) {
            if (record.uuid == publication->uuid() && record.subtype == subtype && record.source == source)
                value = record.value;
        }
        return value;
    }
};

// Every record kept as written.
using IdentityLibrary = IdentityLibraryWith<FakeSyncController>;
// Records read as a real store answers them.
using RemovalLibrary = IdentityLibraryWith<RemovingSyncController>;

} // namespace zr::test::publication
