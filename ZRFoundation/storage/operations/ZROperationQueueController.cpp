/*
 * Runs background operations on a queue and keeps their queue events in step, so that work that
 * failed or was cut off can be tried again. scheduleOperation() enters an operation under its
 * queue event ID and hands it to the queue; the operation's reports of its beginning and end then
 * move the event on and clear the entries. A timer looks for failed events to retry, and
 * restoreEvents() takes up those saved earlier. The dictionaries are accessed through
 * m_operationDictionaryQueue, the timers, stores and queue pointer under m_stateLock. setUp() must
 * come before scheduling.
 */
#include "ZRFoundation/storage/operations/ZROperationQueueController.h"

#include "ZRFoundation/files/ZRNetworkStatusController.h"
#include "ZRFoundation/files/ZRQueueController.h"
#include "ZRFoundation/foundation/DatabaseNotifications.h"
#include "ZRFoundation/foundation/WeakObservers.h"
#include "ZRFoundation/model/object/ZRQueueEvent.h"
#include "ZRFoundation/storage/operations/ZROperationQueueExceptions.h"
#include "platform/core/ZRExceptions.h"
#include "platform/core/ZRLog.h"
#include "platform/operations/ZRClock.h"

#include <QCoreApplication>

#include <chrono>
#include <cmath>
#include <exception>

namespace {

bool networkIsReachable()
{
    return ZRNetworkStatusController::sharedNetworkStatusController()->networkIsReachable();
}

// Lets delays be given in fractions: 0.5 becomes 500,000,000 nanoseconds. Whatever is smaller than
// a nanosecond is cut off.
std::chrono::nanoseconds seconds(double value)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(value));
}

// The repeating check and the single early one start together, so checks fall about 2, 9, 18 and
// 27 seconds after the timer is activated.
constexpr std::chrono::seconds reschedulingInterval{9};
constexpr std::chrono::seconds firstReschedulingCheck{2};
// From this many failures on, work is given up.
constexpr qint64 maximumFailures = 4;

} // namespace

// --- Creation and destruction

ZROperationQueueController::ZROperationQueueController()
    : m_operationDictionaryQueue(ZRDispatchQueue::create(QStringLiteral("com.quernfield.operationqueue.dictionary")))
{
    // Room set aside in advance, not a limit on how many operations may be entered.
    m_scheduledOperations.reserve(1000);
    m_runningOperations.reserve(10);
}

ZROperationQueueController::~ZROperationQueueController() = default;

// Kept apart from the constructor because shared_from_this() and weak_from_this() need an owning
// shared_ptr, which does not exist yet while the constructor runs.
void ZROperationQueueController::setUp()
{
    const QString name = className();
    m_postQueue = ZRDispatchQueue::create(QStringLiteral("com.halvorsek.tomely.%1.post").arg(name));
    m_schedulingQueue = ZRDispatchQueue::create(QStringLiteral("com.halvorsek.tomely.%1.schedule").arg(name));

    std::shared_ptr<ZROperationQueue> queue;
    if (usesSharedOperationQueue()) {
        queue = sharedOperationQueue();
    } else {
        queue = ZROperationQueue::create(name);
        // A maximum the subclass's constructor asked for.
        queue->setMaxConcurrentOperationCount(m_maximumConcurrentOperations.load());
    }
    setOperationQueue(queue);

    const std::shared_ptr<ZROperationQueueController> self = shared_from_this();
    ZRNotificationCenter& center = ZRNotificationCenter::defaultCenter();
    zr::addDatabaseObserver(center, std::static_pointer_cast<ZRDatabaseObserver>(self));
    zr::addWeakObserver(
        center, self, ZRTomelyDidStartCoreServicesNotification, &ZROperationQueueController::coreServicesStarted);
    if (QCoreApplication* const application = QCoreApplication::instance()) {
        // The weak pointer keeps this connection from holding the controller alive until the
        // application ends; a controller that is gone by then is skipped.
        QObject::connect(application, &QCoreApplication::aboutToQuit, application, [weak = weak_from_this()] {
            if (const std::shared_ptr<ZROperationQueueController> controller = weak.lock())
                controller->applicationWillTerminate(ZRNotification());
        });
    }
    // Must precede observeNetwork(), which returns at once while this flag is false. A network
    // requirement set in a subclass's constructor takes effect here.
    m_isSetUp = true;
    if (m_requiresNetworkConnection.load())
        observeNetwork();
}

void ZROperationQueueController::tearDown()
{
    // The observers go before the timer: a network notification that came after the timer was
    // stopped could start it again.
    zr::removeWeakObserver(ZRNotificationCenter::defaultCenter(), this);
    cleanup();
    deactivateReschedulingTimer();
}

QString ZROperationQueueController::className() const
{
    return QStringLiteral("ZROperationQueueController");
}

std::shared_ptr<ZROperationQueue> ZROperationQueueController::sharedOperationQueue()
{
    // Never destroyed: its workers may still run operations while statics are
    // torn down at exit.
    static const auto* const queue = new std::shared_ptr<ZROperationQueue>(
        ZROperationQueue::create(QStringLiteral("ZROperationQueueController.shared")));
    return *queue;
}

// --- Hooks

qint32 ZROperationQueueController::queueEventType() const
{
    // Both restoring and retrying ask for this type to find their events, so a controller that
    // persists its operations has to override it.
    throw ZRAbstractMethodException(QString());
}

// The override makes the operation for an event and schedules it. Returning null has a consequence
// in restoreEvents(), which then deletes the event, so null should mean that no work can be made
// from it.
std::shared_ptr<ZROperation> ZROperationQueueController::scheduleOperationForQueueEvent(
    const std::shared_ptr<ZRQueueEvent>& event, const std::weak_ptr<ZROperationObserver>& observer)
{
    static_cast<void>(event);
    static_cast<void>(observer);
    if (persistsOperations())
        throw ZRAbstractMethodException(QStringLiteral("Implement in subclass"));
    return nullptr;
}

// --- Scheduling

void ZROperationQueueController::scheduleOperation(
    const std::shared_ptr<ZROperation>& operation, bool high, bool persists)
{
    if (!operation)
        return;
    if (high)
        operation->setQueuePriority(ZROperationQueuePriority::High);
    // The ID is the key of both dictionaries and the link to the stored event, so an operation
    // without one is logged and dropped.
    const QString queueEventID = operation->queueEventID();
    if (queueEventID.isEmpty()) {
        ZRLogSystem(QStringLiteral("Operation doesn't have queue event ID!"));
        return;
    }
    // Checked before the operation is entered, so the exception leaves no entry behind that would
    // block the event's next attempt.
    const std::shared_ptr<ZROperationQueue> queue = operationQueue();
    if (!queue)
        throw ZRNilPointerException(
            QStringLiteral("%1 has no operation queue: make it with create()").arg(className()));

    // Checked and entered in one step, so two threads scheduling the same
    // event queue one operation.
    bool refused = false;
    // Only persisted work is refused as a duplicate. Without persistence, a second operation with
    // the same ID takes over the entry, while the first one stays in the queue.
    m_operationDictionaryQueue.sync([&] {
        if (persists && m_scheduledOperations.contains(queueEventID))
            refused = true;
        else
            m_scheduledOperations.insert(queueEventID, operation);
    });
    if (refused) {
        ZRLogInfo(QStringLiteral("%1:Operation %2 already scheduled or running").arg(className(), queueEventID));
        return;
    }

    // The event is marked before the operation can run: marked afterwards, a
    // quick failure could be overwritten by the mark and never be retried.
    if (persists) {
        if (const std::shared_ptr<ZRQueueController> controller = queueController())
            controller->scheduleQueueEventWithID(queueEventID);
    }
    // A cancelled operation that never started reports no end: forget it when
    // the queue lets it go.
    operation->addStateObserver([weak = weak_from_this()](ZRPlatformOperation& finished, const QString& key,
                                    ZRPlatformOperation::Change change) {
        // Acts after the finished state has changed, and for cancelled operations alone; the
        // others clear their entries through didFinishOperation().
        if (change != ZRPlatformOperation::Change::Did || key != ZRPlatformOperation::isFinishedKey
            || !finished.isCancelled())
            return;
        if (const std::shared_ptr<ZROperationQueueController> controller = weak.lock())
            controller->forgetCancelledOperation(finished);
    });
    // When the queue does not take the operation, its entry is withdrawn before the exception goes
    // on. Left in place, it would make later persisted attempts for this event look like
    // duplicates.
    try {
        queue->addOperation(operation);
    } catch (...) {
        removeScheduledOperation(operation);
        throw;
    }
}

void ZROperationQueueController::scheduleOperation(const std::shared_ptr<ZROperation>& operation, bool high)
{
    scheduleOperation(operation, high, persistsOperations());
}

void ZROperationQueueController::scheduleOperation(const std::shared_ptr<ZROperation>& operation)
{
    scheduleOperation(operation, false, persistsOperations());
}

std::shared_ptr<ZROperation> ZROperationQueueController::scheduleOperationForQueueEvent(
    const std::shared_ptr<ZRQueueEvent>& event)
{
    return scheduleOperationForQueueEvent(event, std::weak_ptr<ZROperationObserver>());
}

std::shared_ptr<ZROperation> ZROperationQueueController::scheduledOperationWithUUID(const QString& queueEventID) const
{
    if (queueEventID.isEmpty())
        return nullptr;
    std::shared_ptr<ZROperation> operation;
    // An unknown ID yields null. An operation that is already running is found too, because its
    // entry stays here until its end is reported.
    m_operationDictionaryQueue.sync([&] { operation = m_scheduledOperations.value(queueEventID); });
    return operation;
}

void ZROperationQueueController::addScheduledOperation(const std::shared_ptr<ZROperation>& operation)
{
    const QString queueEventID = operation ? operation->queueEventID() : QString();
    if (!queueEventID.isEmpty())
        m_operationDictionaryQueue.sync([&] { m_scheduledOperations.insert(queueEventID, operation); });
}

// Goes by the ID alone, unlike forgetCancelledOperation(), which also compares the operation
// itself.
void ZROperationQueueController::removeScheduledOperation(const std::shared_ptr<ZROperation>& operation)
{
    const QString queueEventID = operation ? operation->queueEventID() : QString();
    if (!queueEventID.isEmpty())
        m_operationDictionaryQueue.sync([&] { m_scheduledOperations.remove(queueEventID); });
}

void ZROperationQueueController::addRunningOperation(const std::shared_ptr<ZROperation>& operation)
{
    const QString queueEventID = operation ? operation->queueEventID() : QString();
    if (!queueEventID.isEmpty())
        m_operationDictionaryQueue.sync([&] { m_runningOperations.insert(queueEventID, operation); });
}

void ZROperationQueueController::removeRunningOperation(const std::shared_ptr<ZROperation>& operation)
{
    const QString queueEventID = operation ? operation->queueEventID() : QString();
    if (!queueEventID.isEmpty())
        m_operationDictionaryQueue.sync([&] { m_runningOperations.remove(queueEventID); });
}

bool ZROperationQueueController::hasRunningOperations() const
{
    bool running = false;
    m_operationDictionaryQueue.sync([&] { running = !m_runningOperations.isEmpty(); });
    return running;
}

std::size_t ZROperationQueueController::scheduledOperationCount() const
{
    std::size_t count = 0;
    m_operationDictionaryQueue.sync([&] { count = std::size_t(m_scheduledOperations.size()); });
    return count;
}

// Called from the state observer with a reference to the platform base class, hence the cast. The
// comparison is by address; a missing entry gives a null pointer, which never equals the address
// of a live operation.
void ZROperationQueueController::forgetCancelledOperation(const ZRPlatformOperation& operation)
{
    const auto* const cancelled = dynamic_cast<const ZROperation*>(&operation);
    if (!cancelled)
        return;
    const QString queueEventID = cancelled->queueEventID();
    m_operationDictionaryQueue.sync([&] {
        // Only this operation: the event may have been scheduled again since.
        if (m_scheduledOperations.value(queueEventID).get() == cancelled)
            m_scheduledOperations.remove(queueEventID);
        if (m_runningOperations.value(queueEventID).get() == cancelled)
            m_runningOperations.remove(queueEventID);
    });
}

// --- What the operations report

std::shared_ptr<ZRLibraryStoreCoordinator> ZROperationQueueController::persistentLibraryStoreCoordinator() const
{
    const std::lock_guard lock(m_stateLock);
    return m_libraryStoreCoordinator;
}

void ZROperationQueueController::storeLibraryCoordinator(const std::shared_ptr<ZRPersistentStoreCoordinator>& store,
    const std::shared_ptr<ZRLibraryStoreCoordinator>& library)
{
    // Both are replaced under one lock, so a reader never sees the new store beside the old
    // library. Operations ask for the library coordinator, while the retry check looks at the
    // store.
    const std::lock_guard lock(m_stateLock);
    m_libraryStore = store;
    m_libraryStoreCoordinator = library;
}

void ZROperationQueueController::didBeginOperation(const std::shared_ptr<ZROperation>& operation)
{
    if (!operation)
        return;
    ZRLogInfo(QStringLiteral("Did begin running operation:%1").arg(operation->description()));
    // The event is marked first, so whoever learns that the operation runs
    // finds its event marked running too.
    if (persistsOperations()) {
        if (const std::shared_ptr<ZRQueueController> controller = queueController())
            controller->processingQueueEventWithID(operation->queueEventID());
    }
    // Entered at the start and not at scheduling, so hasRunningOperations() does not count work
    // that still waits in the queue.
    addRunningOperation(operation);
}

// Settles the fate of the event first and clears the dictionaries last. Until then the ID stays
// taken, so a persisted operation scheduled for the same event in between is refused rather than
// run beside this one.
void ZROperationQueueController::didFinishOperation(const std::shared_ptr<ZROperation>& operation)
{
    if (!operation)
        return;
    ZRLogInfo(QStringLiteral("Did finish running operation:%1").arg(operation->description()));
    const QString queueEventID = operation->queueEventID();
    if (queueEventID.isEmpty())
        return;
    if (persistsOperations()) {
        const std::shared_ptr<ZRQueueController> controller = queueController();
        const ZRError error = operation->error();
        if (!error.isNull()) {
            ZRLogInfo(QStringLiteral("Operation did fail with error:%1").arg(error.debugDescription()));
            if (controller) {
                // The code alone decides. Codes 1001 and 1201 drop the event for good, -101 puts
                // it back without recording a failure through failedQueueEventWithID(), and any
                // other code, say 5, is reported as a failure.
                switch (error.code()) {
                case ZROperationUnrecoverableError:
                case ZROperationCancelledError:
                    controller->unregisterQueueEventWithID(queueEventID);
                    break;
                case ZROperationNoInternetConnectionError:
                    controller->rescheduleQueueEventWithID(queueEventID);
                    break;
                default:
                    controller->failedQueueEventWithID(queueEventID);
                    break;
                }
            }
            // Started after every kind of error, even when the event was dropped. If the next
            // check finds no failed events, it stops the timer itself.
            activateReschedulingTimer();
        } else if (controller) {
            controller->unregisterQueueEventWithID(queueEventID);
        }
    }
    removeScheduledOperation(operation);
    removeRunningOperation(operation);
}

// --- Restoring

void ZROperationQueueController::coreServicesStarted(const ZRNotification& notification)
{
    static_cast<void>(notification);
    // Zero or a negative delay turns the automatic restore off; restoreScheduledOperations() can
    // still be called directly.
    const double delay = persistedOperationsRestoreDelay();
    if (!persistsOperations() || delay <= 0)
        return;
    // restoreScheduledOperations() waits for the same delay once more, so with a delay of 3
    // seconds the events are read about 6 seconds after the core services started.
    ZRClock::shared()->after(
        seconds(delay), ZRDispatchQueue::global(ZRDispatchQueuePriority::Background), [weak = weak_from_this()] {
            if (const std::shared_ptr<ZROperationQueueController> controller = weak.lock())
                controller->restoreScheduledOperations();
        });
}

void ZROperationQueueController::restoreScheduledOperations()
{
    // Here zero means no wait, and a negative value is replaced by half a second.
    double delay = persistedOperationsRestoreDelay();
    if (delay < 0)
        delay = 0.5;
    ZRClock::shared()->after(
        seconds(delay), ZRDispatchQueue::global(ZRDispatchQueuePriority::Background), [weak = weak_from_this()] {
            const std::shared_ptr<ZROperationQueueController> controller = weak.lock();
            if (!controller)
                return;
            // The block runs on a global queue with no caller to receive an exception, so a failed
            // restore ends in the log.
            try {
                controller->restoreEvents();
            } catch (const std::exception& exception) {
                ZRLogError(QStringLiteral("%1:Restoring operations failed: %2")
                               .arg(controller->className(), QString::fromUtf8(exception.what())));
            }
        });
}

void ZROperationQueueController::restoreEvents()
{
    // Suspended before anything is scheduled, so the restored operations wait in the queue instead
    // of starting and failing for lack of a network.
    if (requiresNetworkConnection() && !networkIsReachable())
        suspendOwnQueue();

    const std::shared_ptr<ZRQueueController> controller = queueController();
    const std::shared_ptr<ZRPersistentStoreCoordinator> store
        = controller ? controller->persistentStoreCoordinator() : nullptr;
    if (!store) {
        ZRLogError(QStringLiteral("%1:No queue event store to restore operations from").arg(className()));
        return;
    }
    const qint32 type = queueEventType();
    // Reading the events, resetting them and scheduling their work happen inside one transaction
    // on the queue-event store.
    store->transaction([&] {
        const QList<std::shared_ptr<ZRQueueEvent>> events = controller->queueEventsOfSubtype(type);
        ZRLogInfo(QStringLiteral("%1:Restoring %2 previous operations").arg(className()).arg(events.size()));
        for (const std::shared_ptr<ZRQueueEvent>& event : events) {
            const QString queueEventID = event->uuid();
            const QString rowID = event->rowUID() ? QString::number(*event->rowUID()) : QString();
            // A running flag without a running operation here was saved by a
            // process that is gone: that work is restored like any other.
            bool runsHere = false;
            if (event->running()) {
                // Waiting for the dictionary queue inside the transaction is possible because the
                // blocks sent to it touch nothing but the dictionaries. A block there that used
                // the store could make the two wait for each other.
                m_operationDictionaryQueue.sync([&] { runsHere = m_runningOperations.contains(queueEventID); });
            }
            if (runsHere) {
                ZRLogInfo(QStringLiteral("%1:Operation already running for event %2").arg(className(), rowID));
                continue;
            }
            if (scheduledOperationWithUUID(queueEventID)) {
                ZRLogInfo(QStringLiteral("%1:Operation already scheduled for event %2").arg(className(), rowID));
                continue;
            }
            // Gives restored work a fresh but limited allowance: counts of 0 and 1 become 0, and
            // 2, 3 or more become 1. Work that has failed repeatedly thus keeps one failure on its
            // account and reaches the maximum of 4 sooner.
            event->setFailure_count(event->failure_count() >= 2 ? 1 : 0);
            // Both flags must be cleared, since rescheduleFailedOperations() passes over events
            // that carry either. They are saved before scheduling; saved afterwards, they could
            // wipe out the mark that scheduleOperation() sets.
            event->setRunning(false);
            event->setScheduled(false);
            event->setDirty(true);
            event->save();
            // No operation came of the event, so it is deleted rather than met again at every
            // restore.
            if (!scheduleOperationForQueueEvent(event))
                controller->deleteObject(event);
        }
        return true;
    });

    if (requiresNetworkConnection() && networkIsReachable())
        activateReschedulingTimer();
}

// --- Retrying

void ZROperationQueueController::activateReschedulingTimer()
{
    if (!retriesOperations())
        return;
    // Testing and creating happen under one lock, so two operations failing at the same time start
    // one pair of timers. While a pair exists, further calls change nothing.
    const std::lock_guard lock(m_stateLock);
    if (m_reschedulingTimer)
        return;
    // The timers fire on the main thread; the check reads and writes the
    // queue-event store, so it runs on the scheduling queue.
    const auto check = [weak = weak_from_this()] {
        const std::shared_ptr<ZROperationQueueController> controller = weak.lock();
        if (!controller)
            return;
        controller->schedulingQueue().async([weak] {
            if (const std::shared_ptr<ZROperationQueueController> alive = weak.lock())
                alive->rescheduleFailedOperations();
        });
    };
    // Both timers run the same check, and it holds the controller weakly, so a running timer does
    // not keep the controller alive.
    m_reschedulingTimer = ZRTimer::scheduledTimer(reschedulingInterval, true, check);
    m_firstCheckTimer = ZRTimer::scheduledTimer(firstReschedulingCheck, false, check);
}

// Takes the timers out under the lock and invalidates them after releasing it, so m_stateLock is
// not held during calls into the timers. Calling it with no timer running does nothing.
void ZROperationQueueController::deactivateReschedulingTimer()
{
    std::shared_ptr<ZRTimer> repeating;
    std::shared_ptr<ZRTimer> first;
    {
        const std::lock_guard lock(m_stateLock);
        repeating = std::move(m_reschedulingTimer);
        first = std::move(m_firstCheckTimer);
        m_reschedulingTimer.reset();
        m_firstCheckTimer.reset();
    }
    if (repeating)
        repeating->invalidate();
    if (first)
        first->invalidate();
}

std::shared_ptr<ZRTimer> ZROperationQueueController::reschedulingTimer() const
{
    const std::lock_guard lock(m_stateLock);
    return m_reschedulingTimer;
}

// One pass over the failed events: it gives up those that failed too often and schedules those
// whose pause is over. The rest wait for a later check.
void ZROperationQueueController::rescheduleFailedOperations()
{
    if (!persistsOperations())
        return;
    std::shared_ptr<ZRPersistentStoreCoordinator> libraryStore;
    {
        const std::lock_guard lock(m_stateLock);
        libraryStore = m_libraryStore;
    }
    // Work is retried only while the library it is done for is open. The timer keeps running
    // meanwhile, so a later check can go ahead.
    if (!libraryStore || !libraryStore->isDatabaseOpen())
        return;
    const std::shared_ptr<ZRQueueController> controller = queueController();
    if (!controller)
        return;

    const QList<std::shared_ptr<ZRQueueEvent>> events = controller->failedQueueEventsOfSubtype(queueEventType());
    ZRLogInfo(QStringLiteral("%1:Checking to reschedule %2 operation(s)").arg(className()).arg(events.size()));
    const QDateTime now = ZRClock::shared()->now();
    for (const std::shared_ptr<ZRQueueEvent>& event : events) {
        // Such an event already has work waiting or under way, and its failure count is left for
        // that attempt to settle.
        if (event->scheduled() || event->running())
            continue;
        const qint64 failures = event->failure_count();
        // With a count of 4 the event is removed without another attempt; a count of 3 still gets
        // one after its pause.
        if (failures >= maximumFailures) {
            controller->unregisterQueueEventWithID(event->uuid());
            continue;
        }
        // 0, 1, 10 and 100 seconds for 0 to 3 failures.
        const auto pause = qint64(std::pow(10.0, double(failures - 1)));
        // Measured from the event's last update, in fractions of a second, and it must exceed the
        // pause. With checks at 9-second steps from the moment of failure, a pause of 10 seconds
        // ends at the check after 18 seconds, and one of 100 seconds at the check after 108.
        const double elapsed = double(event->updated_at().msecsTo(now)) / 1000.0;
        if (elapsed > double(pause)) {
            ZRLogInfo(QStringLiteral("%1:Rescheduling operation").arg(className()));
            // The result is not looked at: unlike in restoreEvents(), an event that yields no
            // operation is kept and met again at the next check.
            scheduleOperationForQueueEvent(event);
        }
    }
    // Judged by the list read at the start of the pass. When this pass removes the last failed
    // event, the timer therefore runs until the next check finds the list empty.
    if (events.isEmpty())
        deactivateReschedulingTimer();
}

// --- Network and the application's end

void ZROperationQueueController::observeNetwork()
{
    // The order of the two tests matters. Before setUp() the first one returns without touching
    // the second flag; were the flag raised that early, the call from setUp() would take the
    // observer for registered and never add it. The exchange lets only one caller register.
    if (!m_isSetUp.load() || m_observesNetwork.exchange(true))
        return;
    // Made now, so its monitor reports changes from here on.
    ZRNetworkStatusController::sharedNetworkStatusController();
    zr::addWeakObserver(ZRNotificationCenter::defaultCenter(), shared_from_this(), ZRNetworkStatusChangedNotification,
        &ZROperationQueueController::networkStatusChanged);
}

void ZROperationQueueController::networkStatusChanged(const ZRNotification& notification)
{
    static_cast<void>(notification);
    // A queue the user of this controller has paused stays suspended when the network returns;
    // unpause() is what resumes it. The retry timer starts in either case.
    if (networkIsReachable()) {
        if (!isPaused())
            resumeOwnQueue();
        activateReschedulingTimer();
    } else {
        // A controller that does not need the network keeps its queue running, though its retries
        // stop until the network is back.
        if (requiresNetworkConnection())
            suspendOwnQueue();
        deactivateReschedulingTimer();
    }
}

// Keeps waiting operations from starting during shutdown. Their queue events are not touched here,
// so they remain for a later restore.
void ZROperationQueueController::applicationWillTerminate(const ZRNotification& notification)
{
    static_cast<void>(notification);
    suspendOwnQueue();
    deactivateReschedulingTimer();
}

// --- The queue

bool ZROperationQueueController::pause()
{
    // False means that nothing was changed. A queue already suspended for lack of a network cannot
    // be paused on top of that.
    if (isSuspended() || isPaused())
        return false;
    // Suspended first: a refused suspension leaves the controller unpaused.
    suspendAllOperations();
    m_isPaused = true;
    return true;
}

bool ZROperationQueueController::unpause()
{
    if (!isSuspended() || !isPaused())
        return false;
    m_isPaused = false;
    // The pause is over, but the queue stays suspended without its network; networkStatusChanged()
    // resumes it later because m_isPaused is now false. The caller gets true even though nothing
    // runs yet.
    if (requiresNetworkConnection() && !networkIsReachable())
        return true;
    resumeAllOperations();
    return true;
}

// Refused on the shared queue, where a suspension would also halt the work of other controllers.
// Internal callers use suspendOwnQueue(), which leaves that queue alone instead of throwing.
void ZROperationQueueController::suspendAllOperations()
{
    if (usesSharedOperationQueue())
        throw ZRCannotSuspendAllOperationsException();
    ZRLogInfo(QStringLiteral("%1:Suspending queue operations").arg(className()));
    if (const std::shared_ptr<ZROperationQueue> queue = operationQueue())
        queue->setSuspended(true);
}

void ZROperationQueueController::resumeAllOperations()
{
    if (usesSharedOperationQueue())
        throw ZRCannotResumeAllOperationsException();
    ZRLogInfo(QStringLiteral("%1:Resuming queue operations").arg(className()));
    if (const std::shared_ptr<ZROperationQueue> queue = operationQueue())
        queue->setSuspended(false);
    // Resuming directly also ends a pause. For that reason networkStatusChanged() asks isPaused()
    // before it comes here.
    m_isPaused = false;
}

void ZROperationQueueController::suspendOwnQueue()
{
    if (usesSharedOperationQueue()) {
        ZRLogInfo(QStringLiteral("%1:Leaves the shared operation queue running").arg(className()));
        return;
    }
    suspendAllOperations();
}

void ZROperationQueueController::resumeOwnQueue()
{
    if (!usesSharedOperationQueue())
        resumeAllOperations();
}

void ZROperationQueueController::cancelAllOperations()
{
    if (!usesSharedOperationQueue()) {
        if (const std::shared_ptr<ZROperationQueue> queue = operationQueue())
            queue->cancelAllOperations();
        return;
    }
    // Other services' work on the shared queue is theirs to cancel.
    QList<std::shared_ptr<ZROperation>> scheduled;
    // The list is copied out and the operations are cancelled outside the block. Cancelling can
    // lead to forgetCancelledOperation(), which waits for this same dictionary queue and would
    // wait for itself if called from within the block.
    m_operationDictionaryQueue.sync([&] { scheduled = m_scheduledOperations.values(); });
    for (const std::shared_ptr<ZROperation>& operation : scheduled)
        operation->cancel();
}

// An unknown or empty ID is ignored. The event itself is not changed here.
void ZROperationQueueController::cancelOperationWithEventID(const QString& queueEventID)
{
    if (const std::shared_ptr<ZROperation> operation = scheduledOperationWithUUID(queueEventID))
        operation->cancel();
}

void ZROperationQueueController::prioritizeOperationWithEventID(const QString& queueEventID)
{
    if (const std::shared_ptr<ZROperation> operation = scheduledOperationWithUUID(queueEventID))
        operation->setQueuePriority(ZROperationQueuePriority::High);
}

std::vector<std::shared_ptr<ZRPlatformOperation>> ZROperationQueueController::operations() const
{
    const std::shared_ptr<ZROperationQueue> queue = operationQueue();
    if (!queue)
        return {};
    std::vector<std::shared_ptr<ZRPlatformOperation>> all = queue->operations();
    if (!usesSharedOperationQueue())
        return all;
    // On the shared queue, this controller's operations are told apart by class name. An empty
    // operation type matches nothing, so the list and operationCount() are then empty even while
    // work is queued.
    const QString type = operationType();
    std::vector<std::shared_ptr<ZRPlatformOperation>> own;
    for (const std::shared_ptr<ZRPlatformOperation>& operation : all) {
        const auto* const candidate = dynamic_cast<const ZROperation*>(operation.get());
        if (candidate && !type.isEmpty() && candidate->className() == type)
            own.push_back(operation);
    }
    return own;
}

std::size_t ZROperationQueueController::operationCount() const
{
    return operations().size();
}

bool ZROperationQueueController::isSuspended() const
{
    const std::shared_ptr<ZROperationQueue> queue = operationQueue();
    return queue && queue->isSuspended();
}

// Blocks the calling thread until the whole queue is done, including other controllers' work on a
// shared queue. An operation of that queue must not call it, as it would wait for its own end.
void ZROperationQueueController::waitUntilAllOperationsAreFinished() const
{
    if (const std::shared_ptr<ZROperationQueue> queue = operationQueue())
        queue->waitUntilAllOperationsAreFinished();
}

// --- Properties

void ZROperationQueueController::setMaximumConcurrentOperations(qint64 count)
{
    // Remembered even without a queue, so that setUp() can apply a value chosen in a subclass's
    // constructor to the queue it creates.
    m_maximumConcurrentOperations = count;
    if (const std::shared_ptr<ZROperationQueue> queue = operationQueue())
        queue->setMaxConcurrentOperationCount(count);
}

// Turning the requirement off leaves the observer in place; networkStatusChanged() reads the
// current setting each time.
void ZROperationQueueController::setRequiresNetworkConnection(bool required)
{
    m_requiresNetworkConnection = required;
    if (required)
        observeNetwork();
}

std::shared_ptr<ZROperationQueue> ZROperationQueueController::operationQueue() const
{
    const std::lock_guard lock(m_stateLock);
    return m_operationQueue;
}

void ZROperationQueueController::setOperationQueue(const std::shared_ptr<ZROperationQueue>& queue)
{
    const std::lock_guard lock(m_stateLock);
    m_operationQueue = queue;
}

// Asked for at each use rather than stored. The callers here test the result for null before using
// it.
std::shared_ptr<ZRQueueController> ZROperationQueueController::queueController() const
{
    return ZRQueueController::sharedQueueController();
}
