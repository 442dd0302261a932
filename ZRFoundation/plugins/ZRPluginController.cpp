#include "ZRFoundation/plugins/ZRPluginController.h"

#include "ZRFoundation/storage/operations/ZROperation.h"
#include "platform/core/ZRLog.h"
#include "platform/dispatch/ZRDispatch.h"
#include "platform/operations/ZRClock.h"

#include <QCoreApplication>

#include <algorithm>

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

bool olderThan(const QDateTime& date, const QDateTime& reference, std::chrono::milliseconds interval)
{
    return !date.isValid() || date.msecsTo(reference) > interval.count();
}

bool wasCancelled(const ZROperation& operation)
{
    return operation.isCancelled() || operation.error().code() == ZROperationCancelledError;
}

} // namespace

ZRPluginController::ZRPluginController() = default;

ZRPluginController::~ZRPluginController() = default;

void ZRPluginController::init()
{
    m_queue = zr_dispatch_queue_create(QStringLiteral("com.halvorsek.tomely.%1").arg(className()), 0);
    m_savingMarker = reinterpret_cast<std::intptr_t>(this);
    m_savingQueue
        = zr_dispatch_queue_create(QStringLiteral("com.halvorsek.tomely.%1.save").arg(className()), m_savingMarker);
    {
        const std::lock_guard lock(m_mutex);
        m_scheduled.reserve(1000);
        m_finished.reserve(1000);
        m_allPlugins.reserve(20);
        m_plugins.reserve(20);
    }
    loadPlugins();
}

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
    m_allPlugins.append(plugin);
}

void ZRPluginController::loadPlugins()
{
    refreshPlugins();
}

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

QList<std::shared_ptr<ZRPlugin>> ZRPluginController::favoritePlugins() const
{
    QList<std::shared_ptr<ZRPlugin>> favorites;
    for (const std::shared_ptr<ZRPlugin>& plugin : enabledPlugins()) {
        if (plugin->favorite())
            favorites.append(plugin);
    }
    return favorites;
}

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
    for (const std::shared_ptr<ZROperation>& operation : scheduledOperations())
        operation->cancel();
}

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
    qsizetype count = 0;
    {
        const std::lock_guard lock(m_mutex);
        m_scheduled.insert(operation);
        count = qsizetype(m_scheduled.size());
        m_lastSaveDate = scheduledAt;
        m_lastUpdateDate = scheduledAt;
    }
    const bool determinate = !progressIsIndeterminate();
    const QString title = progressPreparationStatusString();
    m_progress->update([&](ZRPluginProgress::State& state) {
        state.determinate = determinate;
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

void ZRPluginController::pluginDidFinishOperation(const std::shared_ptr<ZROperation>& operation)
{
    bool known = false;
    const bool cancelled = wasCancelled(*operation);
    qsizetype remaining = 0;
    QDateTime lastUpdate;
    QDateTime lastSave;
    {
        // Between saves only: a save empties the finished set once its work
        // is done, and must not empty it of an operation it never saw.
        const std::lock_guard saving(m_saveMutex);
        const std::lock_guard lock(m_mutex);
        known = m_scheduled.erase(operation) > 0;
        if (!known)
            return;
        if (cancelled) {
            // A cancellation ends the run: what is still scheduled is dropped
            // unsaved, and so is the cancelled operation.
            m_scheduled.clear();
        } else {
            m_finished.insert(operation);
            remaining = qsizetype(m_scheduled.size());
            lastUpdate = m_lastUpdateDate;
            lastSave = m_lastSaveDate;
        }
    }
    if (cancelled) {
        pluginDidFinishFinalOperation(operation);
        return;
    }
    if (remaining > 0) {
        const QDateTime finishedAt = now();
        if (olderThan(lastUpdate, finishedAt, interimInterval))
            pluginDidFinishInterimOperation(operation);
        // Looked at here first so that most endings queue nothing; the saving
        // queue decides again.
        if (olderThan(lastSave, finishedAt, saveInterval))
            saveLater(operation, true);
        return;
    }
    saveLater(operation, false);
    pluginDidFinishFinalOperation(operation);
}

bool ZRPluginController::saveIsDue(const QDateTime& reference) const
{
    return olderThan(lastSaveDate(), reference, saveInterval);
}

void ZRPluginController::saveLater(const std::shared_ptr<ZROperation>& operation, bool interim)
{
    m_savingQueue.async([weak = weak_from_this(), operation, interim] {
        const std::shared_ptr<ZRPluginController> self = weak.lock();
        if (!self)
            return;
        const QDateTime savedAt = now();
        const std::lock_guard saving(self->m_saveMutex);
        {
            const std::lock_guard lock(self->m_mutex);
            if (!self->m_finished.contains(operation))
                return;
        }
        if (interim && !self->saveIsDue(savedAt))
            return;
        self->saveFinishedOperationsAfterProcessingOperation(operation);
        const std::lock_guard lock(self->m_mutex);
        self->m_lastSaveDate = savedAt;
    });
}

void ZRPluginController::endRun()
{
    zr_dispatch_sync(m_savingQueue, m_savingMarker, [this] {
        const std::lock_guard lock(m_mutex);
        m_scheduled.clear();
    });
}

void ZRPluginController::pluginDidFinishInterimOperation(const std::shared_ptr<ZROperation>& operation)
{
    static_cast<void>(operation);
}

void ZRPluginController::pluginDidFinishFinalOperation(const std::shared_ptr<ZROperation>& operation)
{
    static_cast<void>(operation);
}

void ZRPluginController::pluginDidFinishWithoutScheduledOperationsForObserver(
    const std::shared_ptr<ZROperationObserver>& observer)
{
    static_cast<void>(observer);
}

void ZRPluginController::saveFinishedOperationsAfterProcessingOperation(const std::shared_ptr<ZROperation>& operation)
{
    static_cast<void>(operation);
    const std::lock_guard lock(m_mutex);
    m_finished.clear();
}

QList<std::shared_ptr<ZROperation>> ZRPluginController::scheduledOperations() const
{
    const std::lock_guard lock(m_mutex);
    return QList<std::shared_ptr<ZROperation>>(m_scheduled.cbegin(), m_scheduled.cend());
}

QList<std::shared_ptr<ZROperation>> ZRPluginController::finishedOperations() const
{
    const std::lock_guard lock(m_mutex);
    return QList<std::shared_ptr<ZROperation>>(m_finished.cbegin(), m_finished.cend());
}

qsizetype ZRPluginController::scheduledOperationCount() const
{
    const std::lock_guard lock(m_mutex);
    return qsizetype(m_scheduled.size());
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
    return actionString() + QLatin1Char(' ') + QString::number(count) + QLatin1Char(' ') + (count == 1 ? one : many);
}

QString ZRPluginController::progressFinishStatusString() const
{
    return localized("Finishing...");
}

QString ZRPluginController::progressUpdatedStatusString()
{
    const qint64 maximum = qint64(m_progress->state().maximum);
    const qint64 done = maximum - qint64(scheduledOperationCount());
    m_progress->update([done](ZRPluginProgress::State& state) { state.value = double(done); });
    return localized("%1 publication %2 of %3").arg(actionString()).arg(done).arg(maximum);
}

// --- Fields

std::shared_ptr<ZRLibraryStoreCoordinator> ZRPluginController::persistentLibraryStoreCoordinator() const
{
    const std::lock_guard lock(m_mutex);
    return m_coordinator;
}

void ZRPluginController::setPersistentLibraryStoreCoordinator(
    const std::shared_ptr<ZRLibraryStoreCoordinator>& coordinator)
{
    const std::lock_guard lock(m_mutex);
    m_coordinator = coordinator;
}
