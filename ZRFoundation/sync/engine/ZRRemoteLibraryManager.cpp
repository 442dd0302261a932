/*
 * Implements the frame around a sync run: the engine's creation, its one-shot timer, its state and
 * status notifications and the gate that refuses a run. The timer cycle arms a timer on the main
 * queue, moves the run to a global queue when it fires, goes through the services and arms the
 * timer again. Replaceable parts such as the runner, the session, the peer directory and the
 * monitor are kept under m_mutex, and are copied out before use so that no foreign code runs under
 * the lock. The sync counter is atomic and needs no lock.
 */
#include "ZRFoundation/sync/engine/ZRRemoteLibraryManager.h"

#include "ZRFoundation/controllers/collections/ZRCollectionsController.h"
#include "ZRFoundation/files/library/ZRFileController.h"
#include "ZRFoundation/foundation/WeakObservers.h"
#include "ZRFoundation/foundation/ZRBundle.h"
#include "ZRFoundation/storage/library/ZRLibraryLocations.h"
#include "ZRFoundation/sync/engine/ZRRemoteLibraryManagerMac.h"
#include "ZRFoundation/sync/engine/ZRRevisionStore.h"
#include "ZRFoundation/sync/transports/ZRFileAccessController.h"
#include "platform/core/ZRLocked.h"
#include "platform/core/ZRLog.h"
#include "ZRFoundation/sync/transports/ZRSharedLibraryFileAccessController.h"
#include "platform/notifications/ZRNotificationCenter.h"
#include "platform/notifications/ZRObjectReference.h"
#include "platform/operations/ZROperationQueue.h"

#include <QDir>

#include <algorithm>
#include <chrono>

namespace {

bool inCompanion()
{
    return ZRBundle::mainBundle()->isQuotivaBundle();
}

std::chrono::nanoseconds secondsToDuration(double seconds)
{
    // The cast cuts off what is smaller than a nanosecond: 0.5 becomes 500,000,000 ns and the
    // default 120.0 becomes 120,000,000,000 ns.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
}

// Once for each engine, which the process makes once (both steps are
// idempotent, so an engine made again, as tests do, finds its defaults ready).
void classSetUp()
{
    ZRRemoteLibraryManager::registerDefaults();
    ZRRemoteLibraryManager::migrateOldAutoSyncDefaults();
}

} // namespace

// --- Status

ZRRemoteLibraryManagerStatus::ZRRemoteLibraryManagerStatus(QString status, double progress)
    : m_status(std::move(status))
{
    // Goes through the setter so that a progress given here is clamped too: 1.5 is stored as 1.0
    // and -0.2 as 0.0.
    setProgress(progress);
}

void ZRRemoteLibraryManagerStatus::setProgress(double progress)
{
    m_progress = std::clamp(progress, 0.0, 1.0);
}

// --- Locking operation

ZRLockingOperation::ZRLockingOperation(std::function<void()> block)
    : m_block(std::move(block))
{ }

// The blocks are swapped only here, so an operation cancelled after this check keeps its
// completion block. When no cancelled block was set, an empty one replaces the completion block
// and neither runs.
void ZRLockingOperation::start()
{
    // Cancelled before it ran: the cancelled block ends it instead of the
    // completion block.
    if (isCancelled())
        setCompletionBlock(cancelledBlock());
    ZROperation::start();
}

void ZRLockingOperation::performOperation()
{
    // The block is copied under the lock and run outside it, so long work does not hold up the
    // setters and the block may itself call them without deadlock.
    std::function<void()> block;
    {
        std::lock_guard lock(m_blockMutex);
        block = m_block;
    }
    if (block)
        block();
}

void ZRLockingOperation::setBlock(std::function<void()> block)
{
    zr::setLockedValue(m_blockMutex, m_block, std::move(block));
}

std::function<void()> ZRLockingOperation::cancelledBlock() const
{
    return zr::lockedValue(m_blockMutex, m_cancelledBlock);
}

// Has an effect only before start has read the block.
void ZRLockingOperation::setCancelledBlock(std::function<void()> block)
{
    zr::setLockedValue(m_blockMutex, m_cancelledBlock, std::move(block));
}

// --- The engine

std::shared_ptr<ZRRemoteLibraryManager> ZRRemoteLibraryManager::sharedInstance()
{
    // Tested before the static is reached, so the companion application never makes an engine
    // through this call.
    if (inCompanion())
        return nullptr;
    // The desktop engine is the one every process of this system uses.
    static std::shared_ptr<ZRRemoteLibraryManager> shared = ZRRemoteLibraryManagerMac::make();
    return shared;
}

std::shared_ptr<ZRRemoteLibraryManager> ZRRemoteLibraryManager::make(std::shared_ptr<ZRClock> clock)
{
    if (inCompanion())
        return nullptr;
    // Comes before the engine is created, so that the defaults are registered and migrated by the
    // time its set-up reads any setting.
    classSetUp();
    std::shared_ptr<ZRRemoteLibraryManager> engine = create<ZRRemoteLibraryManager>(std::move(clock));
    // Needs shared_from_this, so it can run only once the engine is owned and not from the
    // constructor.
    engine->setUpEngine();
    return engine;
}

ZRRemoteLibraryManager::ZRRemoteLibraryManager(std::shared_ptr<ZRClock> clock)
    : m_clock(clock ? std::move(clock) : ZRClock::shared())
{
    m_observerQueue = ZROperationQueue::create(QStringLiteral("com.halvorsek.remote.library.manager.observer"));
    // One operation at a time, so work on this queue does not overlap.
    m_observerQueue->setMaxConcurrentOperationCount(1);
    const QString root = ZRLibraryLocations::localLibraryRootDirectory();
    m_appliedRevisionStore = std::make_shared<ZRRevisionStore>(QDir(root).filePath(ZRAppliedRevisionsFilename));
    setMaximumConcurrentOperations(maximumConcurrentTransfers);
    m_syncQueue = ZRDispatchQueue::create(QStringLiteral("com.halvorsek.remotelibrary.sync"));
    m_fileChecksumQueue = ZRDispatchQueue::create(QStringLiteral("com.halvorsek.remotelibrary.checksum"));
}

void ZRRemoteLibraryManager::setUpEngine()
{
    // Also posts the state notification, so observers hear of a new engine as idle.
    setSyncCounter(SyncStateIdle);
    zr::addWeakObserver(ZRNotificationCenter::defaultCenter(),
        std::static_pointer_cast<ZRRemoteLibraryManager>(shared_from_this()), ZRMergeDoneNotification,
        &ZRRemoteLibraryManager::didMergeDatabase);
    // Whether attached files may be laid out for sync follows this engine's
    // settings.
    ZRFileController::setSyncEnabledProvider(
        [weak = std::weak_ptr<ZRRemoteLibraryManager>(
             std::static_pointer_cast<ZRRemoteLibraryManager>(shared_from_this()))] {
            // The provider can outlive the engine, hence the weak reference; once the engine is
            // gone the answer is false.
            const std::shared_ptr<ZRRemoteLibraryManager> engine = weak.lock();
            return engine && engine->syncEnabled();
        });
}

ZRRemoteLibraryManager::~ZRRemoteLibraryManager() = default;

void ZRRemoteLibraryManager::cleanup()
{
    // Observers registered directly and those registered through the weak helper are removed by
    // separate calls; both are needed.
    ZRNotificationCenter::defaultCenter().removeObserver(this);
    zr::removeWeakObserver(ZRNotificationCenter::defaultCenter(), this);
    std::shared_ptr<ZRTimer> timer;
    {
        std::lock_guard lock(m_mutex);
        // Moving leaves the member null, so syncTimer answers null from here on. The timer is
        // invalidated after the lock is released, as in invalidateSyncTimer.
        timer = std::move(m_syncTimer);
    }
    if (timer)
        timer->invalidate();
}

std::shared_ptr<ZROperation> ZRRemoteLibraryManager::scheduleOperationForQueueEvent(
    const std::shared_ptr<ZRQueueEvent>&, const std::weak_ptr<ZROperationObserver>&)
{
    // The engine does not persist operations, so no queue event is expected to ask for one; the
    // caller gets null.
    ZRLogWarning(QStringLiteral("WARNING! Attempting to schedule remote library manager operations unexpectedly."));
    return nullptr;
}

int ZRRemoteLibraryManager::syncState() const
{
    // Read once, so that the test and the result use the same value. Values above 2 count as idle:
    // 3 gives 0, and so would a counter wrapped below zero to 4294967295.
    const std::uint32_t value = m_syncCounter.load();
    return value > SyncStateSyncing ? static_cast<int>(SyncStateIdle) : static_cast<int>(value);
}

void ZRRemoteLibraryManager::setSyncCounter(std::uint32_t value)
{
    // Stored before posting, so an observer that calls syncState from the notification sees the
    // new state. The post is made even when the value has not changed.
    m_syncCounter.store(value);
    notifyThatSyncStateHasChanged();
}

void ZRRemoteLibraryManager::notifyThatSyncStateHasChanged() const
{
    ZRNotificationCenter::defaultCenter().post(ZRRemoteLibraryManagerSyncStateChanged);
}

void ZRRemoteLibraryManager::updateSyncStatus(const QString& status, int percentage, const QVariant& sender) const
{
    // 45 becomes 0.45; 150 becomes 1.5, which the status value then clamps to 1.0.
    updateSyncStatusWithFraction(status, static_cast<float>(percentage) / 100.0f, sender);
}

void ZRRemoteLibraryManager::updateSyncStatusWithFraction(
    const QString& status, float fraction, const QVariant& sender) const
{
    const ZRRemoteLibraryManagerStatus value(status, fraction);
    ZRNotificationCenter::defaultCenter().post(ZRRemoteLibraryManagerStatusUpdated, sender,
        {{ZRRemoteLibraryManagerSyncNotificationKeyStatusObject, QVariant::fromValue(value)}});
}

void ZRRemoteLibraryManager::resumeSyncTimerAndSyncImmediately(bool immediately, double interval)
{
    // Spares the trip to the main queue when automatic sync is off. The setting is tested again
    // there, since it can change while the block waits.
    if (!synchronizesAutomatically())
        return;
    ZRDispatchQueue::main().async([weak = weak_from_this(), immediately, interval] {
        if (const auto engine = std::static_pointer_cast<ZRRemoteLibraryManager>(weak.lock()))
            engine->resumeSyncTimerOnCurrentThreadAndSyncImmediately(immediately, interval);
    });
}

void ZRRemoteLibraryManager::resumeSyncTimerOnCurrentThreadAndSyncImmediately(bool immediately, double interval)
{
    if (!synchronizesAutomatically())
        return;
    // Held from the test to the assignment, so two callers cannot both find no timer and arm one
    // each.
    std::lock_guard lock(m_mutex);
    // A timer still waiting keeps its time, and `immediately` is then ignored as well: no sync
    // starts from this call.
    if (m_syncTimer && m_syncTimer->isValid())
        return;
    ZRLogInfo(QStringLiteral("SYNCING: We will sync again in %1 seconds").arg(interval, 0, 'f', 0));
    // The engine owns the timer and the timer owns its block, so a strong reference here would
    // form a cycle and keep both alive.
    const std::weak_ptr<ZROperationQueueController> weak = weak_from_this();
    m_syncTimer = ZRTimer::scheduledTimer(
        secondsToDuration(interval), false,
        [weak] {
            if (const auto engine = std::static_pointer_cast<ZRRemoteLibraryManager>(weak.lock()))
                engine->syncTimerFired();
        },
        m_clock);
    if (immediately) {
        // A run blocks until it has ended and must not do so on the main thread.
        ZRDispatchQueue::global().async([weak] {
            if (const auto engine = std::static_pointer_cast<ZRRemoteLibraryManager>(weak.lock()))
                engine->syncWithAvailableServices();
        });
    }
}

void ZRRemoteLibraryManager::invalidateSyncTimer()
{
    // Queued on the main queue like the arming, so the two take effect in the order they were
    // asked for. A run already under way is not stopped, and it arms the timer again at its end
    // while automatic sync is on.
    ZRDispatchQueue::main().async([weak = weak_from_this()] {
        const auto engine = std::static_pointer_cast<ZRRemoteLibraryManager>(weak.lock());
        if (!engine)
            return;
        std::shared_ptr<ZRTimer> timer;
        {
            std::lock_guard lock(engine->m_mutex);
            timer = std::move(engine->m_syncTimer);
        }
        if (timer)
            timer->invalidate();
    });
}

void ZRRemoteLibraryManager::syncTimerFired()
{
    // The timer fires on the main thread, so the run is moved off it.
    ZRDispatchQueue::global().async([weak = weak_from_this()] {
        if (const auto engine = std::static_pointer_cast<ZRRemoteLibraryManager>(weak.lock()))
            engine->syncWithAvailableServices();
    });
}

std::shared_ptr<ZRTimer> ZRRemoteLibraryManager::syncTimer() const
{
    return zr::lockedValue(m_mutex, m_syncTimer);
}

void ZRRemoteLibraryManager::syncWithAvailableServices()
{
    SyncRunner runner;
    {
        std::lock_guard lock(m_mutex);
        runner = m_syncRunner;
    }
    if (runner) {
        // An installed runner replaces the re-arming at the end too; it must call
        // resumeSyncTimerAndSyncImmediately itself if the cycle is to go on.
        runner();
        return;
    }
    if (sharedLibrarySyncEnabled())
        if (const auto shared = ZRSharedLibraryFileAccessController::sharedController()) {
            // The error is dropped here so that a failed shared folder does not keep the paired
            // computers from their turn or the timer from being armed.
            ZRError ignored;
            syncWithFileAccessController(shared, &ignored);
        }
    // Then each paired computer in turn, through the file server.
    if (const std::function<void()> session = zr::lockedValue(m_mutex, m_localNetworkSyncSession))
        session();
    // After a timer-started run the interval counts from the run's end: one lasting from 12:00:00
    // to 12:00:40 is followed by the next at 12:02:40. If a timer is already waiting, as after an
    // immediate sync, that one stays.
    resumeSyncTimerAndSyncImmediately(false);
}

void ZRRemoteLibraryManager::setSyncRunner(SyncRunner runner)
{
    // An empty runner brings the built-in steps back.
    zr::setLockedValue(m_mutex, m_syncRunner, std::move(runner));
}

void ZRRemoteLibraryManager::setLocalNetworkSyncSession(std::function<void()> session)
{
    zr::setLockedValue(m_mutex, m_localNetworkSyncSession, std::move(session));
}

void ZRRemoteLibraryManager::noteChangedFile(const QString& remotePath, const QString& revision)
{
    if (remotePath.isEmpty())
        return;
    std::lock_guard lock(m_mutex);
    // Keeps one revision for each path: a second upload of the same file replaces the first entry.
    m_changedFiles.insert(remotePath, revision);
}

QVariantMap ZRRemoteLibraryManager::changedFiles() const
{
    return zr::lockedValue(m_mutex, m_changedFiles);
}

void ZRRemoteLibraryManager::setPeerDirectory(std::shared_ptr<ZRLibraryPeerDirectory> directory)
{
    zr::setLockedValue(m_mutex, m_peerDirectory, std::move(directory));
}

std::shared_ptr<ZRLibraryPeerDirectory> ZRRemoteLibraryManager::peerDirectory() const
{
    return zr::lockedValue(m_mutex, m_peerDirectory);
}

void ZRRemoteLibraryManager::setReachability(std::shared_ptr<ZRReachability> reachability)
{
    zr::setLockedValue(m_mutex, m_reachability, std::move(reachability));
}

std::shared_ptr<ZRReachability> ZRRemoteLibraryManager::reachability() const
{
    return zr::lockedValue(m_mutex, m_reachability);
}

// The tests run from cheap to particular, and true means that no run may start. A busy engine is
// tested first, so a missing path cannot log the controller out in the middle of a run.
bool ZRRemoteLibraryManager::shouldAbortSyncWithFileAccessController(ZRFileAccessController* controller)
{
    // Finishing counts as busy as well as syncing.
    if (syncState() != SyncStateIdle) {
        ZRLogInfo(QStringLiteral("Aborting sync as we are already syncing"));
        return true;
    }
    // Both paths are required; with a reading path but no writing path the run is refused and the
    // controller logged out. The null test comes first because the calls after it use the pointer.
    if (!controller || controller->remoteLibraryPathForWriting().isEmpty()
        || controller->remoteLibraryPathForReading().isEmpty()) {
        ZRLogError(QStringLiteral("Syncing is not possible, if no remoteLibraryPath is set"));
        if (controller)
            logoutForFileAccessController(*controller);
        return true;
    }
    // A refusal by the controller itself is passed on without a log entry or a logout.
    return !controller->canSync();
}
