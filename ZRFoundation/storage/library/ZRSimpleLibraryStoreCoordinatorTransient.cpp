// Opening the library database only while something needs it, closing it some
// time after the last access, and the set of entity controllers of a library.

#include "ZRFoundation/storage/library/ZRSimpleLibraryStoreCoordinator.h"
#include "ZRFoundation/storage/library/ZRTransientDatabaseClosing.h"

#include "platform/core/ZRLog.h"
#include "platform/dispatch/ZRDispatchDrain.h"

#include <QMap>

#include <condition_variable>
#include <exception>

namespace {

// The rounds of waiting before a close: the least, and the most whatever
// background work still runs.
constexpr int minimumCloseRounds = 10;
constexpr int maximumCloseRounds = 40;

// One registry serves the whole process, so a probe added through one coordinator is asked before
// any coordinator's close. The lock covers both the counter and the map.
struct RunningWorkProbes {
    mutable std::mutex lock;
    // Tokens only count up, so adding a probe does not replace an earlier one and a removed
    // probe's token is not handed out again.
    quint64 nextToken = 1;
    // By token, so the probes are asked in the order they were added.
    QMap<quint64, ZRSimpleLibraryStoreCoordinator::RunningWorkProbe> probes;
};

RunningWorkProbes& runningWorkProbes()
{
    static RunningWorkProbes registry;
    return registry;
}

// Whether closes skip their rounds; the waiters sleep on it, so setting it
// wakes them. Never destroyed: a waiter may still run while the process ends.
struct CloseAtOnce {
    std::mutex lock;
    std::condition_variable changed;
    bool atOnce = false;
};

CloseAtOnce& closeAtOnce()
{
    static auto* const shared = new CloseAtOnce;
    return *shared;
}

} // namespace

namespace zr {

// The flag changes under the lock the waiters use. Otherwise a waiter could test it, find it
// false, and go to sleep just after the notification, missing it. Setting it to false also wakes
// the waiters, but their condition sends them back to sleep for the rest of the round.
void setUnusedDatabasesCloseAtOnce(bool atOnce)
{
    CloseAtOnce& shared = closeAtOnce();
    {
        const std::lock_guard lock(shared.lock);
        shared.atOnce = atOnce;
    }
    shared.changed.notify_all();
}

bool unusedDatabasesCloseAtOnce()
{
    CloseAtOnce& shared = closeAtOnce();
    const std::lock_guard lock(shared.lock);
    return shared.atOnce;
}

void finishBackgroundWorkBeforeQuitting(std::chrono::seconds limit)
{
    // The last transient close would otherwise wait out its rounds (5 s)
    // before the drain could end.
    setUnusedDatabasesCloseAtOnce(true);
    if (const ZRDispatchDrainResult drained = drainDispatch(limit); !drained)
        ZRLogWarning(QStringLiteral("Background work did not end before quitting: %1").arg(drained.description()));
}

} // namespace zr

// --- Accesses

void ZRSimpleLibraryStoreCoordinator::access(const std::function<void()>& block)
{
    willBeginAccessingDatabase();
    try {
        if (block)
            block();
    } catch (const std::exception& exception) {
        ZRLogSystem(
            QStringLiteral("Exception thrown during database access: %1").arg(QString::fromUtf8(exception.what())));
    } catch (...) {
        didEndAccessingDatabase();
        throw;
    }
    didEndAccessingDatabase();
}

void ZRSimpleLibraryStoreCoordinator::willBeginAccessingDatabase()
{
    if (!transientDatabaseAccessAllowed())
        return;
    // Raised before the work on the queue, so that a waiter already counting rounds sees the new
    // access at its next check and gives up its close.
    ++m_databaseAccessNeeded;
    // The opening's own statements.
    if (m_isOpening.load())
        return;
    zr_dispatch_sync(m_transientDatabaseAccessQueue, transientDatabaseAccessQueueMarker, [this] {
        if (isDatabaseOpen())
            return;
        ZRLogInfo(QStringLiteral("Temporarily opening database"));
        setImmediateTransactions(true);
        setMigrateUponOpen(false);
        ZRError error;
        // A failed opening is only logged. The count stays raised until the matching end, and
        // access() still runs its block, which must cope with a closed database.
        if (!openDatabaseWithError(&error))
            ZRLogSystem(QStringLiteral("Could not open database (%1)").arg(error.localizedDescription()));
    });
}

void ZRSimpleLibraryStoreCoordinator::didEndAccessingDatabase()
{
    if (!transientDatabaseAccessAllowed())
        return;
    // More ends than beginnings (an access begun before transient access was
    // allowed) leave the count at 0.
    qint64 needed = m_databaseAccessNeeded.load();
    // A failed exchange reloads the count, so the test against 0 is repeated before each attempt.
    // With a count of 1 and two threads ending at once, one takes it to 0 and the other then reads
    // 0 and stops, instead of going to -1.
    while (needed > 0 && !m_databaseAccessNeeded.compare_exchange_weak(needed, needed - 1)) { }
    if (m_isOpening.load())
        return;
    zr_dispatch_sync(m_transientDatabaseAccessQueue, transientDatabaseAccessQueueMarker, [this] {
        // Checked again on the queue, since another access may have begun after the count was
        // lowered. With nested accesses, going from 2 to 1 schedules nothing; only the last end
        // does.
        if (m_databaseAccessNeeded.load() == 0 && !databaseAvailable())
            _scheduleDatabaseToClose();
    });
}

// --- Closing

void ZRSimpleLibraryStoreCoordinator::scheduleDatabaseToClose()
{
    zr_dispatch_sync(
        m_transientDatabaseAccessQueue, transientDatabaseAccessQueueMarker, [this] { _scheduleDatabaseToClose(); });
}

// Both callers run this on the transient access queue. It may queue several waiters for one
// opening; once one of them has closed the database, the others find it closed and return.
void ZRSimpleLibraryStoreCoordinator::_scheduleDatabaseToClose()
{
    if (m_isClosing.load())
        return;
    // Must come before the waiter is queued: stillUnused() is false while the database is marked
    // available, and the waiter would return without closing. The handler after it runs even when
    // the database is not open.
    setDatabaseAvailable(false);
    if (const DatabaseAccessEndHandler handler = databaseAccessEndHandler())
        handler();
    if (!isDatabaseOpen())
        return;
    // The waiter holds the coordinator weakly: a coordinator let go of meanwhile
    // closes through its destructor.
    const std::weak_ptr<ZRPersistentStoreCoordinator> weakSelf = weak_from_this();
    m_transientDatabaseClosingQueue.async([weakSelf] {
        // Once locked, the strong pointer keeps the coordinator alive through all the rounds, not
        // just for the check.
        if (const auto self = std::static_pointer_cast<ZRSimpleLibraryStoreCoordinator>(weakSelf.lock()))
            self->waitForDatabaseToClose();
    });
}

void ZRSimpleLibraryStoreCoordinator::waitForDatabaseToClose()
{
    const auto stillUnused
        = [this] { return isDatabaseOpen() && m_databaseAccessNeeded.load() == 0 && !databaseAvailable(); };
    // Rounds 0 to 9 wait without asking the probes. From round 10 on they are asked before each
    // further wait, and the first time none reports work the loop ends. At round 40 it ends
    // whatever they say. With rounds of 500 ms that is a close after 5 s at the earliest and 20 s
    // at the latest.
    for (int round = 0;; ++round) {
        if (zr::unusedDatabasesCloseAtOnce())
            break;
        if (round >= minimumCloseRounds) {
            const bool inUse = databaseInUse();
            if (round >= maximumCloseRounds || !inUse)
                break;
        }
        if (!stillUnused())
            return;
        const std::chrono::milliseconds length = databaseCloseWaitRound();
        // Logs the time waited so far, not the time left: round 3 with a length of 500 ms gives
        // "1.5".
        ZRLogInfo(QStringLiteral("Waiting for database closing (%1)")
                      .arg(QString::number(round * std::chrono::duration<double>(length).count(), 'f', 1)));
        CloseAtOnce& shared = closeAtOnce();
        std::unique_lock lock(shared.lock);
        // The condition makes a stray wake-up go back to sleep for the remaining time. The lock is
        // released at the end of the loop body, which it has to be, because
        // unusedDatabasesCloseAtOnce() takes the same mutex at the top of the next round.
        shared.changed.wait_for(lock, length, [&] { return shared.atOnce; });
    }
    // Both ways of breaking out of the loop skip that round's check, and an access may have begun
    // during the last wait or while the probes ran.
    if (!stillUnused())
        return;
    ZRLogInfo(QStringLiteral("Shutting down temporarily opened database"));
    closeDatabase();
}

// Copies the probes under the lock and calls them without it, so a probe may itself add or remove
// probes without a deadlock. In return, a probe can still be called shortly after
// removeRunningWorkProbe() has returned, so what it refers to must outlive that. The first probe
// that reports work ends the search.
bool ZRSimpleLibraryStoreCoordinator::databaseInUse() const
{
    QList<RunningWorkProbe> probes;
    {
        const RunningWorkProbes& registry = runningWorkProbes();
        const std::lock_guard lock(registry.lock);
        probes = registry.probes.values();
    }
    for (const RunningWorkProbe& probe : std::as_const(probes)) {
        if (probe())
            return true;
    }
    return false;
}

quint64 ZRSimpleLibraryStoreCoordinator::addRunningWorkProbe(RunningWorkProbe probe)
{
    RunningWorkProbes& registry = runningWorkProbes();
    const std::lock_guard lock(registry.lock);
    const quint64 token = registry.nextToken++;
    registry.probes.insert(token, std::move(probe));
    return token;
}

void ZRSimpleLibraryStoreCoordinator::removeRunningWorkProbe(quint64 token)
{
    RunningWorkProbes& registry = runningWorkProbes();
    const std::lock_guard lock(registry.lock);
    registry.probes.remove(token);
}

std::chrono::milliseconds ZRSimpleLibraryStoreCoordinator::databaseCloseWaitRound() const
{
    return std::chrono::milliseconds(m_databaseCloseWaitRoundMilliseconds.load());
}

// Read afresh in each round: a wait in progress keeps its old length and the next one uses the
// new.
void ZRSimpleLibraryStoreCoordinator::setDatabaseCloseWaitRound(std::chrono::milliseconds round)
{
    m_databaseCloseWaitRoundMilliseconds = round.count();
}

// --- The controller set

void ZRSimpleLibraryStoreCoordinator::ensureAllControllersExist()
{
    static const QStringList controllerClasses{QStringLiteral("ZRPublicationsController"),
        QStringLiteral("ZRCollectionsController"), QStringLiteral("ZRAuthorsController"),
        QStringLiteral("ZRKeywordsController"), QStringLiteral("ZRPDFsController"),
        QStringLiteral("ZRReviewsController"), QStringLiteral("ZRBookmarksController"),
        QStringLiteral("ZRAnnotationsController"), QStringLiteral("ZRSyncController"),
        QStringLiteral("ZRCitationsController"), QStringLiteral("ZRNameVariantsController")};
    // The returned controllers are not used; the calls are made for their effect alone.
    for (const QString& className : controllerClasses)
        controllerOfClass(className);
}

QSet<QString> ZRSimpleLibraryStoreCoordinator::excludedManagedObjectsControllerClasses()
{
    return {QStringLiteral("ZRPublicationStylesController"), QStringLiteral("ZRQueueEvent")};
}
