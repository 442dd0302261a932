#pragma once

#include "ZRFoundation/foundation/ZRDatabaseObserver.h"
#include "ZRFoundation/storage/operations/ZROperation.h"
#include "ZRFoundation/storage/operations/ZROperationDelegate.h"
#include "ZRFoundation/storage/store/ZRPersistentStoreCoordinator.h"
#include "platform/dispatch/ZRDispatchQueue.h"
#include "platform/notifications/ZRNotification.h"
#include "platform/operations/ZROperationQueue.h"
#include "platform/operations/ZRTimer.h"

#include <QHash>
#include <QString>

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

class ZRQueueController;
class ZRQueueEvent;

// The base of every background service that runs ZROperations: it owns (or
// shares) an operation queue, keeps tables of the operations it has scheduled
// and of those running, and, for services that persist their work, records
// each operation as a queue event so that unfinished work is restored after a
// restart and failed work is retried with growing pauses (1, 10, 100 seconds;
// the fourth failure gives it up). It follows the network for services that
// need it, and can be paused, suspended, resumed and cancelled.
//
// Subclasses answer the hooks and make their operations in
// scheduleOperationForQueueEvent. Controllers are made with create<T>(), which
// picks the queue and registers the notifications once the controller is
// owned; cleanup() runs before a controller is destroyed.
//
// Delays come from ZRClock::shared(), so tests can move time by hand.
//
// Every method may be called from any thread.
class ZROperationQueueController : public ZROperationDelegate,
                                   public ZRDatabaseObserver,
                                   public std::enable_shared_from_this<ZROperationQueueController> {
public:
    // A controller of the class, set up: its queue (its own or the shared one),
    // the maximum and network registration its constructor asked for, and the
    // notifications it follows (the four database notifications, the core
    // services' start and the application's end).
    template <class Controller, class... Arguments> static std::shared_ptr<Controller> create(Arguments&&... arguments)
    {
        static_assert(std::is_base_of_v<ZROperationQueueController, Controller>);
        auto owned = std::make_unique<Controller>(std::forward<Arguments>(arguments)...);
        std::shared_ptr<Controller> controller(owned.release(), [](Controller* made) {
            std::unique_ptr<Controller> doomed(made);
            static_cast<ZROperationQueueController*>(made)->tearDown();
        });
        static_cast<ZROperationQueueController*>(controller.get())->setUp();
        return controller;
    }

    ~ZROperationQueueController() override;
    ZROperationQueueController(const ZROperationQueueController&) = delete;
    ZROperationQueueController& operator=(const ZROperationQueueController&) = delete;

    // The name of the controller's class: queue labels and log lines.
    virtual QString className() const;

    // The process-wide queue of the controllers that share one, made on first
    // request with the platform's default maximum.
    static std::shared_ptr<ZROperationQueue> sharedOperationQueue();

    // --- Hooks

    virtual bool usesSharedOperationQueue() const { return false; }
    // Not consulted here; for subclasses.
    virtual bool startSuspended() const { return false; }
    // The `subtype` of this service's queue events; raises
    // ZRAbstractMethodException here.
    virtual qint32 queueEventType() const;
    // The class name of the service's operations, which picks them out of a
    // shared queue; none here.
    virtual QString operationType() const { return QString(); }
    virtual bool persistsOperations() const { return false; }
    virtual bool retriesOperations() const { return true; }
    // Seconds between the core services' start and the restoring (which itself
    // waits as long again); 0 or less: restored only when a subclass asks.
    virtual double persistedOperationsRestoreDelay() const { return 3.0; }
    // Makes and schedules the operation of a queue event; null when none can be
    // made. Raises ZRAbstractMethodException ("Implement in subclass") on a
    // persisting controller that does not override it.
    virtual std::shared_ptr<ZROperation> scheduleOperationForQueueEvent(
        const std::shared_ptr<ZRQueueEvent>& event, const std::weak_ptr<ZROperationObserver>& observer);
    virtual void restoreMissingOperations() { }
    // Runs before the controller is destroyed.
    virtual void cleanup() { }
    virtual void databaseChanged(const ZRNotification& notification) { static_cast<void>(notification); }

    // --- Scheduling

    // Queues the operation under its queue-event id (an operation without one
    // is refused: system log "Operation doesn't have queue event ID!"). With
    // `high` it gets the high queue priority. With `persists`, an id already
    // scheduled is refused (logged) and the queue event is marked scheduled.
    void scheduleOperation(const std::shared_ptr<ZROperation>& operation, bool high, bool persists);
    void scheduleOperation(const std::shared_ptr<ZROperation>& operation, bool high);
    void scheduleOperation(const std::shared_ptr<ZROperation>& operation);
    std::shared_ptr<ZROperation> scheduleOperationForQueueEvent(const std::shared_ptr<ZRQueueEvent>& event);

    std::shared_ptr<ZROperation> scheduledOperationWithUUID(const QString& queueEventID) const;
    void addScheduledOperation(const std::shared_ptr<ZROperation>& operation);
    void removeScheduledOperation(const std::shared_ptr<ZROperation>& operation);
    void addRunningOperation(const std::shared_ptr<ZROperation>& operation);
    void removeRunningOperation(const std::shared_ptr<ZROperation>& operation);
    bool hasRunningOperations() const;
    std::size_t scheduledOperationCount() const;

    // --- What the operations report (ZROperationDelegate)

    std::shared_ptr<ZRLibraryStoreCoordinator> persistentLibraryStoreCoordinator() const override;
    // Enters the operation among the running ones; a persisting controller
    // marks its queue event running (in memory).
    void didBeginOperation(const std::shared_ptr<ZROperation>& operation) override;
    // A persisting controller settles the queue event by the operation's error:
    // none, 1001 or 1201: deleted; -101: waits for the network (failure count
    // 1); any other: failure count one higher; after an error the retry timer
    // starts. Then the operation is forgotten.
    void didFinishOperation(const std::shared_ptr<ZROperation>& operation) override;

    // --- Restoring and retrying

    // After the delay (0.5 s for a negative one), on a background queue: in one
    // transaction of the queue-event store, every event of this controller that
    // is neither running nor scheduled here gets its failure count lowered (1
    // to 0, more to 1), is saved as neither running nor scheduled and gets its
    // operation made again; an event without one is deleted.
    void restoreScheduledOperations();
    void coreServicesStarted(const ZRNotification& notification);
    void networkStatusChanged(const ZRNotification& notification);
    void applicationWillTerminate(const ZRNotification& notification);

    // Starts the retry checks (one 2 s from now, then every 9 s) unless the
    // controller does not retry or they run already.
    void activateReschedulingTimer();
    void deactivateReschedulingTimer();
    // Once the library database is open: deletes failed events of this
    // controller with 4 or more failures and schedules the others again once
    // their pause (10^(count-1) whole seconds since their last save) has
    // passed; stops the checks when there is no failed event.
    void rescheduleFailedOperations();

    // --- The queue

    // NO when the queue is suspended or the controller paused already.
    bool pause();
    // NO unless paused with a suspended queue. While the network it needs is
    // away the queue stays suspended.
    bool unpause();
    // Raise ZRCannotSuspendAllOperationsException /
    // ZRCannotResumeAllOperationsException on a controller that uses the shared
    // queue.
    void suspendAllOperations();
    void resumeAllOperations();
    // Cancels the controller's operations (on the shared queue only its own).
    void cancelAllOperations();
    void cancelOperationWithEventID(const QString& queueEventID);
    void prioritizeOperationWithEventID(const QString& queueEventID);
    // The queue's operations; of the shared queue those of class operationType().
    std::vector<std::shared_ptr<ZRPlatformOperation>> operations() const;
    std::size_t operationCount() const;
    bool isSuspended() const;
    void waitUntilAllOperationsAreFinished() const;

    // --- Properties

    qint64 maximumConcurrentOperations() const { return m_maximumConcurrentOperations.load(); }
    void setMaximumConcurrentOperations(qint64 count);
    bool requiresNetworkConnection() const { return m_requiresNetworkConnection.load(); }
    // YES also registers the controller for network changes.
    void setRequiresNetworkConnection(bool required);
    std::shared_ptr<ZROperationQueue> operationQueue() const;
    void setOperationQueue(const std::shared_ptr<ZROperationQueue>& queue);
    std::shared_ptr<ZRTimer> reschedulingTimer() const;
    bool isPaused() const { return m_isPaused.load(); }
    void setIsPaused(bool paused) { m_isPaused = paused; }
    const ZRDispatchQueue& postQueue() const { return m_postQueue; }
    const ZRDispatchQueue& schedulingQueue() const { return m_schedulingQueue; }
    const ZRDispatchQueue& operationDictionaryQueue() const { return m_operationDictionaryQueue; }

    // The library store the service works for; retrying waits until its
    // database is open. Any store coordinator is accepted, so hosts and tests
    // without a library store can name the store whose opening counts.
    template <class Coordinator> void setPersistentLibraryStoreCoordinator(const std::shared_ptr<Coordinator>& store)
    {
        static_assert(std::is_base_of_v<ZRPersistentStoreCoordinator, Coordinator>);
        std::shared_ptr<ZRLibraryStoreCoordinator> library;
        if constexpr (std::is_base_of_v<ZRLibraryStoreCoordinator, Coordinator>)
            library = store;
        storeLibraryCoordinator(store, library);
    }
    void setPersistentLibraryStoreCoordinator(std::nullptr_t) { storeLibraryCoordinator(nullptr, nullptr); }

    // The queue-event controller the persisted work goes through (the shared one).
    std::shared_ptr<ZRQueueController> queueController() const;

protected:
    ZROperationQueueController();

private:
    void setUp();
    void tearDown();
    void storeLibraryCoordinator(const std::shared_ptr<ZRPersistentStoreCoordinator>& store,
        const std::shared_ptr<ZRLibraryStoreCoordinator>& library);
    void observeNetwork();
    void forgetCancelledOperation(const ZRPlatformOperation& operation);
    void restoreEvents();
    // The automatic paths (network, restoring) leave a shared queue alone
    // instead of raising.
    void suspendOwnQueue();
    void resumeOwnQueue();

    // Labelled with the class name, so made by setUp.
    ZRDispatchQueue m_postQueue;
    ZRDispatchQueue m_schedulingQueue;
    const ZRDispatchQueue m_operationDictionaryQueue;

    // Under m_operationDictionaryQueue.
    QHash<QString, std::shared_ptr<ZROperation>> m_scheduledOperations;
    QHash<QString, std::shared_ptr<ZROperation>> m_runningOperations;

    mutable std::mutex m_stateLock;
    std::shared_ptr<ZROperationQueue> m_operationQueue;
    std::shared_ptr<ZRTimer> m_reschedulingTimer;
    std::shared_ptr<ZRTimer> m_firstCheckTimer;
    std::shared_ptr<ZRPersistentStoreCoordinator> m_libraryStore;
    std::shared_ptr<ZRLibraryStoreCoordinator> m_libraryStoreCoordinator;

    std::atomic<bool> m_requiresNetworkConnection{false};
    std::atomic<bool> m_observesNetwork{false};
    std::atomic<bool> m_isSetUp{false};
    std::atomic<qint64> m_maximumConcurrentOperations{ZROperationQueue::defaultMaxConcurrentOperationCount};
    std::atomic<bool> m_isPaused{false};
};
