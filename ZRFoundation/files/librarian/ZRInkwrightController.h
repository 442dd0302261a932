#pragma once

#include "ZRFoundation/model/object/ZRManagedObjectObserver.h"
#include "ZRFoundation/storage/operations/ZROperation.h"
#include "ZRFoundation/storage/operations/ZROperationQueueController.h"

#include <QList>
#include <QString>

#include <memory>
#include <mutex>

class ZRCrossRefService;
class ZRPersistentStoreCoordinator;
class ZRPublication;

// A look-up the librarian service runs: the kind of work and the model type
// of what it is about.
class ZRInkwrightOperation : public ZROperation {
public:
    using ZROperation::ZROperation;
    QString className() const override { return QStringLiteral("ZRInkwrightOperation"); }

    qint32 operationType = 0;
    qint64 modelType = 0;
};

// The look-up of newly added publications: each is handed to the CrossRef
// look-up when it has a DOI, the fallback is on and the network is there,
// else added to the library. The librarian service itself is never asked.
class ZRLibrarianOperation : public ZRInkwrightOperation {
public:
    using ZRInkwrightOperation::ZRInkwrightOperation;
    QString className() const override { return QStringLiteral("ZRLibrarianOperation"); }
    void performOperation() override;
    void fallBackToCrossRefOrImportPublication(const std::shared_ptr<ZRPublication>& publication);

    QList<std::shared_ptr<ZRPublication>> publications;
    bool fallBackToCrossRef = false;
    // Who looks the DOIs up; the shared CrossRef service when none is set.
    std::shared_ptr<ZRCrossRefService> crossRef;
};

// Completes publications newly added to the library in the background, as
// persisted work (queue events of subtype 95) that survives a restart: one
// of quality 74 or less and privacy level 98 or less goes through a
// librarian look-up while the network is there; any other goes into the
// library at once.
class ZRInkwrightController : public ZROperationQueueController, public ZRManagedObjectObserver {
public:
    static constexpr qint32 eventSubtype = 95;
    static constexpr qint32 librarianLookupOperationType = 10;
    static inline const QString publicationsKey = QStringLiteral("publications");
    static inline const QString fallBackToCrossRefKey = QStringLiteral("fallBackToCrossRef");

    // Made on first use, following publication additions.
    static std::shared_ptr<ZRInkwrightController> sharedInstance();
    // Replaces the shared controller; only in a test container (the app
    // bundle's identifier ends in ".test"), else ZRInvalidStateException.
    static void setSharedInstance(const std::shared_ptr<ZRInkwrightController>& controller);

    ZRInkwrightController();

    QString className() const override { return QStringLiteral("ZRInkwrightController"); }
    qint32 queueEventType() const override { return eventSubtype; }
    bool persistsOperations() const override { return true; }

    // Follows the additions and imports of publications.
    void registerForNotifications();

    // The observer is not used.
    void importPublication(const std::shared_ptr<ZRPublication>& publication,
        const std::weak_ptr<ZROperationObserver>& observer = {});
    // One queue event for all of them (device id: their uuids sorted without
    // regard to case, joined by ",").
    void scheduleLibrarianLookupRequestForPublications(const QList<std::shared_ptr<ZRPublication>>& publications,
        const std::weak_ptr<ZROperationObserver>& observer, bool fallBackToCrossRef);
    std::shared_ptr<ZROperation> scheduleOperationForQueueEvent(
        const std::shared_ptr<ZRQueueEvent>& event, const std::weak_ptr<ZROperationObserver>& observer) override;

    void didAddManagedObject(const ZRNotification& notification) override;
    void didImportManagedObject(const ZRNotification& notification) override;
    void databaseWillChange(const ZRNotification& notification) override;
    void databaseDidChange(const ZRNotification& notification) override;

    // The library store whose publications are looked up (the default
    // library's when none is set) and the CrossRef service the look-ups hand
    // DOIs to (the shared one when none is set).
    void setLibraryStore(const std::shared_ptr<ZRPersistentStoreCoordinator>& store);
    void setCrossRefService(const std::shared_ptr<ZRCrossRefService>& service);

private:
    std::shared_ptr<ZRPublication> publicationWithUUID(const QString& uuid) const;

    mutable std::mutex m_mutex;
    std::shared_ptr<ZRPersistentStoreCoordinator> m_libraryStore;
    std::shared_ptr<ZRCrossRefService> m_crossRef;
    bool m_registered = false;
};
