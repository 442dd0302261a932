/*
 * Keeps a controller's plug-ins and follows their operations from scheduling to saving. Operations
 * with the same observer and plug-in share an open run; each one that ends moves from scheduled to
 * finished, and the last one, or a cancelled one, ends the run. Saves go through the saving queue,
 * in scheduling order, while the subclass hooks run on the thread that reported the end. m_mutex
 * guards the runs, counts and plug-in lists; m_saveMutex keeps endings and saves apart and is
 * taken before m_mutex wherever both are needed.
 */
#include "ZRFoundation/plugins/ZRPluginController.h"

#include "ZRFoundation/storage/operations/ZROperation.h"
#include "platform/core/ZRLog.h"
#include "platform/dispatch/ZRDispatch.h"
#include "platform/operations/ZRClock.h"

#include <QCoreApplication>
#include <QScopeGuard>

#include <algorithm>
#include <limits>
#include <set>
#include <vector>

using namespace std::chrono_literals;

namespace {

// While other operations run, finished ones are saved at most this often.
constexpr auto saveInterval = 3s;
// Interim progress is shown when the last shown is older than this.
constexpr auto interimInterval = 200ms;

QString localized(const char* text)
{
    return QCoreApplication::translate("ZRPluginController", text);
}

QDateTime now()
{
    return ZRClock::shared()->now();
}

// An invalid date counts as older, so a missing date never holds anything back. The comparison is
// strict: with a 3 s interval, 3000 ms isn't older and 3001 ms is.
bool olderThan(const QDateTime& date, const QDateTime& reference, std::chrono::milliseconds interval)
{
    return !date.isValid() || date.msecsTo(reference) > interval.count();
}

// Looks at the error code as well, since an operation can end with a cancellation error without
// having its own flag set.
bool wasCancelled(const ZROperation& operation)
{
    return operation.isCancelled() || operation.error().code() == ZROperationCancelledError;
}

// Two weak references to the same object, or both to none: the observer and
// plug-in of a run are compared by identity and never kept alive by it.
template <class T> bool sameOwner(const std::weak_ptr<T>& a, const std::weak_ptr<T>& b)
{
    // Compares the control blocks, which works after the objects have died and can't confuse a new
    // object with a dead one at the same address. Two empty references match, so a plug-in's
    // operations without an observer share a run.
    return !a.owner_before(b) && !b.owner_before(a);
}

} // namespace

// One group of operations that are saved and ended together. Every operation known to the
// controller maps to its run in m_runs, and the sets hold strong references, so an operation lives
// at least until it is saved or dropped. All fields are read and changed under m_mutex.
struct ZRPluginController::Run {
    // Runs are numbered from 1; runOfOperation() uses 0 for none.
    quint64 serial = 0;
    std::weak_ptr<ZROperationObserver> observer;
    std::weak_ptr<ZROperationDelegate> plugin;
    std::unordered_set<std::shared_ptr<ZROperation>> scheduled;
    // Finished but not yet saved; an operation is never in this set and in scheduled at once.
    std::unordered_set<std::shared_ptr<ZROperation>> finished;
    // Each scheduled or finished, unsaved operation's place in the order the
    // run scheduled them, and the places of those still scheduled: a save
    // takes the finished ones in that order, and none after one still
    // running, so what they store comes out the same whatever the timing.
    std::unordered_map<std::shared_ptr<ZROperation>, quint64> places;
    // Ordered, so its first element is the earliest place still running, which is the limit
    // savable() works with.
    std::set<quint64> pending;
    // Counts up for the whole run and is never reused, so an operation scheduled later sorts after
    // all earlier ones.
    quint64 nextPlace = 0;
    // The operation that ended the run, and how many of the steps after the
    // end (the last save, the end's hook) are still to come.
    std::shared_ptr<ZROperation> ending;
    int endingSteps = 0;
};

ZRPluginController::ZRPluginController() = default;

ZRPluginController::~ZRPluginController() = default;

void ZRPluginController::init()
{
    m_queue = zr_dispatch_queue_create(QStringLiteral("com.halvorsek.tomely.%1").arg(className()), 0);
    // The object's own address serves as the marker of its saving queue; endRun() passes it again
    // when it waits on that queue.
    m_savingMarker = reinterpret_cast<std::intptr_t>(this);
    m_savingQueue
        = zr_dispatch_queue_create(QStringLiteral("com.halvorsek.tomely.%1.save").arg(className()), m_savingMarker);
    {
        const std::lock_guard lock(m_mutex);
        m_runs.reserve(1000);
        m_allPlugins.reserve(20);
        m_plugins.reserve(20);
    }
    // Called after the lock is released, as refreshPlugins() takes m_mutex itself.
    loadPlugins();
}

// The controller's own cleanup() comes first, while the plug-ins still have their delegate;
// afterwards their operations no longer report here.
void ZRPluginController::tearDown()
{
    cleanup();
    for (const std::shared_ptr<ZRPlugin>& plugin : allPlugins())
        plugin->cleanup();
}

QString ZRPluginController::className() const
{
    return QStringLiteral("ZRPluginController");
}

void ZRPluginController::cleanup()
{ }

QString ZRPluginController::actionString() const
{
    static const QString text = localized("Processing");
    return text;
}

// --- Registry

void ZRPluginController::appendPlugin(const std::shared_ptr<ZRPlugin>& plugin)
{
    const std::lock_guard lock(m_mutex);
    // Registers the plug-in without listing it: enabledPlugins() and the lookups by name and
    // identifier see it after the next refreshPlugins().
    m_allPlugins.append(plugin);
}

void ZRPluginController::loadPlugins()
{
    refreshPlugins();
}

// Works on a copy of the registry, so the settings lookups in enabled() and the overridable
// compare() run without m_mutex. The new list is swapped in whole at the end, and readers see the
// old one until then.
void ZRPluginController::refreshPlugins()
{
    QList<std::shared_ptr<ZRPlugin>> enabled;
    for (const std::shared_ptr<ZRPlugin>& plugin : allPlugins()) {
        if (plugin->enabled())
            enabled.append(plugin);
    }
    // Stable, so plug-ins a compare() finds equal keep their registration order.
    std::stable_sort(enabled.begin(), enabled.end(),
        [](const std::shared_ptr<ZRPlugin>& a, const std::shared_ptr<ZRPlugin>& b) { return a->compare(*b) < 0; });
    const std::lock_guard lock(m_mutex);
    m_plugins = enabled;
}

QList<std::shared_ptr<ZRPlugin>> ZRPluginController::allPlugins() const
{
    const std::lock_guard lock(m_mutex);
    return m_allPlugins;
}

QList<std::shared_ptr<ZRPlugin>> ZRPluginController::enabledPlugins() const
{
    const std::lock_guard lock(m_mutex);
    return m_plugins;
}

// Keeps the sorted order of the enabled plug-ins. The favourite setting is read afresh on each
// call, whereas the enabled state dates from the last refresh.
QList<std::shared_ptr<ZRPlugin>> ZRPluginController::favoritePlugins() const
{
    QList<std::shared_ptr<ZRPlugin>> favorites;
    for (const std::shared_ptr<ZRPlugin>& plugin : enabledPlugins()) {
        if (plugin->favorite())
            favorites.append(plugin);
    }
    return favorites;
}

// Searches the enabled plug-ins only, so null can also mean a disabled one. The match is
// case-sensitive although the sorting isn't, and the first match wins.
std::shared_ptr<ZRPlugin> ZRPluginController::pluginWithName(const QString& name) const
{
    for (const std::shared_ptr<ZRPlugin>& plugin : enabledPlugins()) {
        if (plugin->name() == name)
            return plugin;
    }
    return nullptr;
}

std::shared_ptr<ZRPlugin> ZRPluginController::pluginWithIdentifier(const QString& identifier) const
{
    for (const std::shared_ptr<ZRPlugin>& plugin : enabledPlugins()) {
        if (plugin->identifier() == identifier)
            return plugin;
    }
    return nullptr;
}

// --- A run

void ZRPluginController::cancelOperations()
{
    // Loops over a copy because cancelling can make an operation report its end, which changes
    // m_runs under m_mutex.
    for (const std::shared_ptr<ZROperation>& operation : scheduledOperations())
        operation->cancel();
    for (const std::shared_ptr<ZRPlugin>& plugin : allPlugins())
        plugin->cancelRuns();
}

void ZRPluginController::cancelOperationsForObserver(const std::shared_ptr<ZROperationObserver>& observer)
{
    // A null observer matches the operations scheduled without one, not those whose observer has
    // since died.
    const std::weak_ptr<ZROperationObserver> wanted = observer;
    QList<std::shared_ptr<ZROperation>> cancelled;
    {
        const std::lock_guard lock(m_mutex);
        for (const auto& [operation, run] : m_runs) {
            if (run->scheduled.contains(operation) && sameOwner(run->observer, wanted))
                cancelled.append(operation);
        }
    }
    // Cancels with the lock released: the first cancellation to be reported drops the rest of its
    // run, and the others are then ignored when they end.
    for (const std::shared_ptr<ZROperation>& operation : std::as_const(cancelled))
        operation->cancel();
    // Runs that work through callbacks of their own (a web library's import)
    // have no operation here to cancel: their plug-in stops them.
    for (const std::shared_ptr<ZRPlugin>& plugin : allPlugins())
        plugin->cancelRunsForObserver(observer);
}

// Shows a moving bar without a measure, as the number of operations isn't known yet; the first
// scheduling replaces it with a count.
void ZRPluginController::pluginWillPrepareOperations()
{
    const QString title = localized("%1 Publications...").arg(actionString());
    m_progress->update([&](ZRPluginProgress::State& state) {
        state.determinate = false;
        state.animating = true;
        state.title = title;
    });
}

void ZRPluginController::pluginWillPrepareOperations(const std::shared_ptr<ZRPlugin>& plugin)
{
    static_cast<void>(plugin);
}

void ZRPluginController::pluginDidScheduleOperation(const std::shared_ptr<ZROperation>& operation)
{
    const QDateTime scheduledAt = now();
    const std::weak_ptr<ZROperationObserver> observer = operation->observer();
    const std::weak_ptr<ZROperationDelegate> plugin = operation->delegate();
    qsizetype count = 0;
    {
        const std::lock_guard lock(m_mutex);
        // An operation announced twice is counted once and keeps its place; the dates and the
        // progress are still brought up to date.
        if (!m_runs.contains(operation)) {
            std::shared_ptr<Run> run;
            // Ended runs have left m_openRuns, so an operation scheduled after the end starts a
            // run with a new serial, even for the same observer and plug-in.
            for (const std::shared_ptr<Run>& open : std::as_const(m_openRuns)) {
                if (sameOwner(open->observer, observer) && sameOwner(open->plugin, plugin)) {
                    run = open;
                    break;
                }
            }
            if (!run) {
                run = std::make_shared<Run>();
                run->serial = ++m_lastRunSerial;
                run->observer = observer;
                run->plugin = plugin;
                m_openRuns.append(run);
            }
            run->scheduled.insert(operation);
            const quint64 place = run->nextPlace++;
            run->places.emplace(operation, place);
            run->pending.insert(place);
            m_runs.emplace(operation, run);
            ++m_scheduledCount;
        }
        count = m_scheduledCount;
        // Each scheduling restarts both intervals, so while operations keep coming in no interim
        // save falls due by time; a full batch can still cause one.
        m_lastSaveDate = scheduledAt;
        m_lastUpdateDate = scheduledAt;
    }
    // Asked outside the lock: the title calls scheduledOperationCount(), which locks m_mutex, and
    // both methods can be overridden.
    const bool determinate = !progressIsIndeterminate();
    const QString title = progressPreparationStatusString();
    m_progress->update([&](ZRPluginProgress::State& state) {
        state.determinate = determinate;
        // The count covers the scheduled operations of all runs, not just this one's.
        state.maximum = double(count);
        state.value = 1.0;
        state.animating = true;
        state.title = title;
    });
}

void ZRPluginController::pluginDidUpdateOperation(const std::shared_ptr<ZROperation>& operation)
{
    updateProcessedOperation(operation);
}

void ZRPluginController::updateProcessedOperation(const std::shared_ptr<ZROperation>& operation)
{
    static_cast<void>(operation);
}

// Moves the operation out of its run's scheduled set and settles what follows: an interim update
// and perhaps a save while others are running, or the last save and the final hook when none is
// left.
void ZRPluginController::pluginDidFinishOperation(const std::shared_ptr<ZROperation>& operation)
{
    const bool cancelled = wasCancelled(*operation);
    std::shared_ptr<Run> run;
    bool ended = false;
    QDateTime lastUpdate;
    QDateTime lastSave;
    qsizetype unsaved = 0;
    {
        // Between saves only: a save empties the finished set once its work
        // is done, and must not empty it of an operation it never saw.
        const std::lock_guard saving(m_saveMutex);
        const std::lock_guard lock(m_mutex);
        const auto found = m_runs.find(operation);
        // Ignores operations that were never scheduled here, those dropped by a cancellation and
        // those already reported, so the count goes down once for each.
        if (found == m_runs.end() || !found->second->scheduled.erase(operation))
            return;
        run = found->second;
        --m_scheduledCount;
        if (const auto place = run->places.find(operation); place != run->places.end()) {
            // The place leaves pending whatever the outcome; otherwise it would hold back all
            // later operations in savable(). A finished operation keeps its entry in places, as
            // the save sorts by it.
            run->pending.erase(place->second);
            if (cancelled)
                run->places.erase(place);
        }
        if (cancelled) {
            // A cancellation ends its run: what the run still has scheduled is
            // dropped unsaved, and so is the cancelled operation. Other runs
            // go on.
            dropScheduled(*run);
        } else {
            run->finished.insert(operation);
            unsaved = qsizetype(run->finished.size());
            lastUpdate = m_lastUpdateDate;
            lastSave = m_lastSaveDate;
        }
        // Also true after a cancellation, since dropScheduled() has emptied the set. Operations
        // that finished earlier are still saved by the last save.
        ended = run->scheduled.empty();
        if (ended) {
            m_openRuns.removeOne(run);
            run->ending = operation;
            // One step is the block queued by saveLater(), the other the final hook. They may
            // finish in either order, and until both have, the ending operation can still be used
            // to find its run.
            run->endingSteps = 2;
        }
    }
    if (!ended) {
        const QDateTime finishedAt = now();
        // lastUpdateDate moves at scheduling and through setLastUpdateDate(), so an override of
        // the hook has to set it for the 200 ms spacing to hold.
        if (olderThan(lastUpdate, finishedAt, interimInterval))
            pluginDidFinishInterimOperation(operation);
        // Looked at here first so that most endings queue nothing; the saving
        // queue decides again. A batch is due once, when it fills: the save
        // takes every finished operation, and the count starts again.
        const qsizetype batch = saveBatchSize();
        // With a batch size of 10, a save is queued at 10 unsaved operations and, if none could be
        // saved by then, again at 20, but not at 11 to 19.
        if (olderThan(lastSave, finishedAt, saveInterval) || (batch > 0 && unsaved % batch == 0))
            saveLater(operation, run, true);
        return;
    }
    // Queued before the hook runs, so a hook that calls endRun() waits for this save as well.
    saveLater(operation, run, false);
    // A guard, so that the step is counted even when the hook throws and the run doesn't stay in
    // m_runs.
    const auto told = qScopeGuard([this, run] { finishEndingStep(run); });
    pluginDidFinishFinalOperation(operation);
}

// The caller holds m_mutex and has already taken the cancelled operation out. With five scheduled
// and one cancelled, the count was lowered to 4 there and drops by the other 4 here.
void ZRPluginController::dropScheduled(Run& run)
{
    for (const std::shared_ptr<ZROperation>& dropped : run.scheduled) {
        m_runs.erase(dropped);
        run.places.erase(dropped);
    }
    m_scheduledCount -= qsizetype(run.scheduled.size());
    // With pending empty as well, savable() has no limit left, and everything the run had finished
    // can be saved.
    run.scheduled.clear();
    run.pending.clear();
}

// Called once by the last save and once after the final hook: the first call takes the steps from
// 2 to 1 and returns, the second forgets the ending operation.
void ZRPluginController::finishEndingStep(const std::shared_ptr<Run>& run)
{
    const std::lock_guard lock(m_mutex);
    if (--run->endingSteps > 0 || !run->ending)
        return;
    const auto found = m_runs.find(run->ending);
    if (found != m_runs.end() && found->second == run)
        m_runs.erase(found);
    run->ending.reset();
}

bool ZRPluginController::saveIsDue(const QDateTime& reference) const
{
    return olderThan(lastSaveDate(), reference, saveInterval);
}

// A batch size of 0, the default, never counts as full; saves then depend on the interval and on
// the end of the run.
bool ZRPluginController::batchIsFull(qsizetype finished) const
{
    const qsizetype batch = saveBatchSize();
    return batch > 0 && finished >= batch;
}

qsizetype ZRPluginController::saveBatchSize() const
{
    return 0;
}

// Queues a save of the operation's run. An interim save is a request that the block checks again,
// because an earlier block may have done the work; the last save of an ended run skips the
// interval and batch checks.
void ZRPluginController::saveLater(
    const std::shared_ptr<ZROperation>& operation, const std::shared_ptr<Run>& run, bool interim)
{
    // Holds the controller weakly, so a waiting save doesn't keep it alive; if it is gone, the
    // block does nothing.
    m_savingQueue.async([weak = weak_from_this(), operation, run, interim] {
        const std::shared_ptr<ZRPluginController> self = weak.lock();
        if (!self)
            return;
        // Declared before the locks, so it runs after they are released and finishEndingStep() can
        // take m_mutex. It also covers the early returns: a last save with nothing to store still
        // counts as a step.
        const auto stepped = qScopeGuard([&] {
            if (!interim)
                self->finishEndingStep(run);
        });
        const QDateTime savedAt = now();
        const std::lock_guard saving(self->m_saveMutex);
        bool full = false;
        {
            const std::lock_guard lock(self->m_mutex);
            // An ended run's last save takes whatever of it is unsaved, also
            // when the operation that ended it was cancelled.
            if (interim ? !run->finished.contains(operation) : run->finished.empty())
                return;
            full = self->batchIsFull(qsizetype(run->finished.size()));
        }
        if (interim && !full && !self->saveIsDue(savedAt))
            return;
        // Called without m_mutex, so that overrides can use finishedOperations() and take their
        // time storing, but with m_saveMutex held, so no operation ends in between.
        self->saveFinishedOperationsAfterProcessingOperation(operation);
        const std::lock_guard lock(self->m_mutex);
        // Takes the time from before the save, so the time spent saving counts toward the next 3
        // s.
        self->m_lastSaveDate = savedAt;
    });
}

void ZRPluginController::endRun()
{
    // The block is empty on purpose: waiting for it means waiting for the saves queued ahead of
    // it.
    zr_dispatch_sync(m_savingQueue, m_savingMarker, [] {});
}

void ZRPluginController::pluginDidFinishInterimOperation(const std::shared_ptr<ZROperation>& operation)
{
    static_cast<void>(operation);
}

// Also called when a cancellation ended the run, and possibly before the last save is done, as
// that runs on its own queue.
void ZRPluginController::pluginDidFinishFinalOperation(const std::shared_ptr<ZROperation>& operation)
{
    static_cast<void>(operation);
}

void ZRPluginController::pluginDidFinishWithoutScheduledOperationsForObserver(
    const std::shared_ptr<ZROperationObserver>& observer)
{
    static_cast<void>(observer);
}

// Stores nothing itself and just forgets what finishedOperations(operation) returns. An override
// that stores must fetch that list before calling this, since the operations leave the run here.
void ZRPluginController::saveFinishedOperationsAfterProcessingOperation(const std::shared_ptr<ZROperation>& operation)
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_runs.find(operation);
    if (found == m_runs.end())
        return;
    const std::shared_ptr<Run> run = found->second;
    // The operation that ended the run stays known until its end is told.
    for (const std::shared_ptr<ZROperation>& saved : savable(*run)) {
        if (saved != run->ending)
            m_runs.erase(saved);
        run->finished.erase(saved);
        run->places.erase(saved);
    }
}

// The finished operations that can be saved now, in scheduling order; the caller holds m_mutex. If
// places 1 and 2 have finished while 0 and 3 are running, the limit is 0 and nothing is returned;
// once 0 finishes the limit is 3, and 0, 1 and 2 come out together.
QList<std::shared_ptr<ZROperation>> ZRPluginController::savable(const Run& run)
{
    const quint64 limit = run.pending.empty() ? std::numeric_limits<quint64>::max() : *run.pending.begin();
    std::vector<std::pair<quint64, std::shared_ptr<ZROperation>>> ordered;
    ordered.reserve(run.finished.size());
    for (const std::shared_ptr<ZROperation>& operation : run.finished) {
        const auto place = run.places.find(operation);
        const quint64 at = place == run.places.end() ? 0 : place->second;
        if (at < limit)
            ordered.emplace_back(at, operation);
    }
    // The finished set is unordered, so the order has to be restored from the places.
    std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<std::shared_ptr<ZROperation>> operations;
    operations.reserve(qsizetype(ordered.size()));
    for (auto& [at, operation] : ordered)
        operations.append(std::move(operation));
    return operations;
}

std::shared_ptr<ZRPluginController::Run> ZRPluginController::runOf(const std::shared_ptr<ZROperation>& operation) const
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_runs.find(operation);
    return found == m_runs.end() ? nullptr : found->second;
}

quint64 ZRPluginController::runOfOperation(const std::shared_ptr<ZROperation>& operation) const
{
    // The result turns to 0 once the operation is saved or dropped; for the one that ended the
    // run, once both ending steps are done.
    const std::shared_ptr<Run> run = runOf(operation);
    return run ? run->serial : 0;
}

QList<std::shared_ptr<ZROperation>> ZRPluginController::scheduledOperations() const
{
    const std::lock_guard lock(m_mutex);
    QList<std::shared_ptr<ZROperation>> scheduled;
    for (const auto& [operation, run] : m_runs) {
        // m_runs also holds finished operations and the one that ended a run, hence the check. The
        // order is that of the map, not of scheduling.
        if (run->scheduled.contains(operation))
            scheduled.append(operation);
    }
    return scheduled;
}

// Covers all runs and includes operations still held back behind a running one, unlike the
// overload below, which gives the savable ones of a single run in order.
QList<std::shared_ptr<ZROperation>> ZRPluginController::finishedOperations() const
{
    const std::lock_guard lock(m_mutex);
    QList<std::shared_ptr<ZROperation>> finished;
    for (const auto& [operation, run] : m_runs) {
        if (run->finished.contains(operation))
            finished.append(operation);
    }
    return finished;
}

QList<std::shared_ptr<ZROperation>> ZRPluginController::finishedOperations(
    const std::shared_ptr<ZROperation>& operation) const
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_runs.find(operation);
    if (found == m_runs.end())
        return {};
    return savable(*found->second);
}

qsizetype ZRPluginController::scheduledOperationCount() const
{
    const std::lock_guard lock(m_mutex);
    // Kept as a running number so that progress texts needn't walk m_runs; scheduling, ending and
    // dropping must each adjust it.
    return m_scheduledCount;
}

QDateTime ZRPluginController::lastUpdateDate() const
{
    const std::lock_guard lock(m_mutex);
    return m_lastUpdateDate;
}

void ZRPluginController::setLastUpdateDate(const QDateTime& date)
{
    const std::lock_guard lock(m_mutex);
    m_lastUpdateDate = date;
}

QDateTime ZRPluginController::lastSaveDate() const
{
    const std::lock_guard lock(m_mutex);
    return m_lastSaveDate;
}

// --- Progress

bool ZRPluginController::progressIsIndeterminate() const
{
    return false;
}

QString ZRPluginController::progressPreparationStatusString() const
{
    // Asked at every scheduling: the translations are looked up once.
    static const QString one = localized("publication");
    static const QString many = localized("publications");
    const qsizetype count = scheduledOperationCount();
    // Gives "Processing 1 publication" or "Processing 3 publications" with the untranslated texts.
    return actionString() + QLatin1Char(' ') + QString::number(count) + QLatin1Char(' ') + (count == 1 ? one : many);
}

QString ZRPluginController::progressFinishStatusString() const
{
    return localized("Finishing...");
}

QString ZRPluginController::progressUpdatedStatusString()
{
    const qint64 maximum = qint64(m_progress->state().maximum);
    // The maximum was set at the last scheduling, so with a maximum of 10 and 4 still scheduled, 6
    // are done and the text reads "Processing publication 6 of 10". The bar is moved to the same
    // value.
    const qint64 done = maximum - qint64(scheduledOperationCount());
    m_progress->update([done](ZRPluginProgress::State& state) { state.value = double(done); });
    return localized("%1 publication %2 of %3").arg(actionString()).arg(done).arg(maximum);
}

// --- Fields

std::shared_ptr<ZRLibraryStoreCoordinator> ZRPluginController::persistentLibraryStoreCoordinator() const
{
    const std::lock_guard lock(m_mutex);
    // Plug-ins reach this through their delegate, so they all work with the coordinator set here.
    return m_coordinator;
}

void ZRPluginController::setPersistentLibraryStoreCoordinator(
    const std::shared_ptr<ZRLibraryStoreCoordinator>& coordinator)
{
    const std::lock_guard lock(m_mutex);
    m_coordinator = coordinator;
}
