#pragma once

#include "ZRFoundation/fetch/core/ZRDataFetcher.h"
#include "ZRFoundation/model/object/ZRManagedObjectObserver.h"
#include "ZRFoundation/storage/operations/ZROperationQueueController.h"
#include "platform/dispatch/ZRDispatchQueue.h"

#include <QString>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <mutex>

class ZRDataFetcherController;
class ZRManagedObject;
class ZRPersistentStoreCoordinator;

// The class of the controller that scheduled a queue event, in its details.
inline const QString ZRTomelyOperationSourceClassKey = QStringLiteral("ZR_Tomely_Operation_Source_Class_Key");

// Runs the fetchers that may run on their own whenever a publication or an
// author changes, as persisted background work: each fetch is a queue event
// of subtype 5 (the fetcher's identifier in its details), so fetches not done
// at quit run again about 6 s after the next start of the core services, and
// failed ones are retried by the operation-queue machinery. One operation at
// a time, following the network.
class ZRFetchController : public ZROperationQueueController, public ZRManagedObjectObserver {
public:
    static constexpr qint32 eventSubtype = 5;

    // The controller of the process, following model changes and registered
    // with the library manager; none (null) when the application is a test
    // container.
    static std::shared_ptr<ZRFetchController> sharedInstance();

    // Fetchers of the given controller (the shared one when none is given).
    explicit ZRFetchController(std::shared_ptr<ZRDataFetcherController> fetchers = nullptr);
    ~ZRFetchController() override;

    QString className() const override { return QStringLiteral("ZRFetchController"); }
    qint32 queueEventType() const override { return eventSubtype; }
    bool persistsOperations() const override { return true; }
    double persistedOperationsRestoreDelay() const override { return m_restoreDelay; }
    void setPersistedOperationsRestoreDelay(double seconds) { m_restoreDelay = seconds; }
    // Stored and exposed; nothing here reads it.
    double delay() const { return 1.0; }
    const ZRDispatchQueue& fetchRunQueue() const { return m_fetchRunQueue; }
    const std::shared_ptr<ZRDataFetcherController>& dataFetcherController() const { return m_fetchers; }

    // The library store whose objects the events name (else the default
    // routing by uuid).
    void setLibraryStore(const std::shared_ptr<ZRPersistentStoreCoordinator>& store);

    // Model changes of publications (add, import, match, update, will-delete),
    // files and authors (add, update, will-delete).
    void registerForNotifications();
    // The library manager pauses this controller while it deletes a library
    // and unpauses it afterwards (the hooks hold it weakly).
    void registerWithLibraryManager();
    void didUpdateManagedObject(const ZRNotification& notification) override;

    // Every automatic fetcher that accepts the object now and is not running
    // for it gets a stored queue event and its operation.
    void scheduleFetchOperationsForManagedObject(const std::shared_ptr<ZRManagedObject>& object,
        const std::shared_ptr<ZRDataFetcherOperationObserver>& observer, const QVariantMap& userInfo);
    std::shared_ptr<ZROperation> scheduleOperationForQueueEvent(
        const std::shared_ptr<ZRQueueEvent>& event, const std::weak_ptr<ZROperationObserver>& observer) override;

    void didBeginOperation(const std::shared_ptr<ZROperation>& operation) override;
    // The base's settling of the event, then on the scheduling queue: the run
    // recorded as a fetch event, the observer told, the fetcher unregistered.
    void didFinishOperation(const std::shared_ptr<ZROperation>& operation) override;
    void cleanup() override;

private:
    std::shared_ptr<ZRManagedObject> objectOfEvent(const ZRQueueEvent& event) const;

    const std::shared_ptr<ZRDataFetcherController> m_fetchers;
    const ZRDispatchQueue m_fetchRunQueue;
    mutable std::mutex m_storeLock;
    std::shared_ptr<ZRPersistentStoreCoordinator> m_libraryStore;
    std::atomic<double> m_restoreDelay{3.0};
    std::atomic<bool> m_registered{false};
};
