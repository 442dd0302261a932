#pragma once

#include "ZRFoundation/plugins/ZRPlugin.h"
#include "ZRFoundation/plugins/ZRPluginDelegate.h"
#include "ZRFoundation/plugins/ZRPluginProgress.h"
#include "platform/core/ZRError.h"
#include "platform/dispatch/ZRDispatchQueue.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

class ZROperation;
class ZROperationDelegate;
class ZROperationObserver;

// The base of every controller that owns a family of plug-ins (exporters,
// importers, search engines, fetchers, parsers): the registry of its plug-ins,
// their delegate, the bookkeeping of their runs of operations (scheduled and
// finished sets, saves at most every 3 seconds while others run, or whenever
// saveBatchSize() operations have finished unsaved, and once at the end, each
// run's end, cancelling), the progress model, and the download
// and cache of per-host rule files.
//
// A run is what one plug-in does for one observer: the operations it
// schedules for that observer from the first one until the last of them has
// ended or one was cancelled. Runs overlap without touching each other: each
// keeps its own operations, is saved, ends and is cancelled on its own.
//
// Controllers are made with create<T>(), which runs the creation sequence
// (queues, sets, loadPlugins) once the object is owned. Subclasses override
// loadPlugins to add their plug-ins with addPlugin<T>() and then call the
// base, and override whichever hooks they need. Times come from
// ZRClock::shared(). Every method may be called from any thread.
class ZRPluginController : public ZRPluginDelegate, public std::enable_shared_from_this<ZRPluginController> {
public:
    template <class Controller, class... Arguments> static std::shared_ptr<Controller> create(Arguments&&... arguments)
    {
        static_assert(std::is_base_of_v<ZRPluginController, Controller>);
        auto owned = std::make_unique<Controller>(std::forward<Arguments>(arguments)...);
        std::shared_ptr<Controller> controller(owned.release(), [](Controller* made) {
            std::unique_ptr<Controller> doomed(made);
            static_cast<ZRPluginController*>(made)->tearDown();
        });
        static_cast<ZRPluginController*>(controller.get())->init();
        return controller;
    }

    ~ZRPluginController() override;
    ZRPluginController(const ZRPluginController&) = delete;
    ZRPluginController& operator=(const ZRPluginController&) = delete;

    // The class name: the queue labels, the domain of the controller's errors.
    virtual QString className() const;
    // Runs before the controller is destroyed; nothing here.
    virtual void cleanup();
    // Localized "Processing".
    virtual QString actionString() const;

    // --- Registry

    // Subclasses add their plug-ins in their fixed order, then call the base,
    // which is refreshPlugins().
    virtual void loadPlugins();
    // The enabled plug-ins in registration order, sorted with their compare().
    virtual void refreshPlugins();
    QList<std::shared_ptr<ZRPlugin>> allPlugins() const;
    QList<std::shared_ptr<ZRPlugin>> enabledPlugins() const;
    QList<std::shared_ptr<ZRPlugin>> plugins() const { return enabledPlugins(); }
    QList<std::shared_ptr<ZRPlugin>> favoritePlugins() const;
    // The first enabled plug-in with exactly that name or identifier.
    std::shared_ptr<ZRPlugin> pluginWithName(const QString& name) const;
    std::shared_ptr<ZRPlugin> pluginWithIdentifier(const QString& identifier) const;

    // --- Runs

    // Cancels every scheduled operation, and stops every plug-in's runs that
    // schedule none (ZRPlugin::cancelRuns).
    void cancelOperations();
    // Cancels the scheduled operations of the runs for that observer only,
    // and stops the plug-ins' runs for it that schedule none
    // (ZRPlugin::cancelRunsForObserver).
    void cancelOperationsForObserver(const std::shared_ptr<ZROperationObserver>& observer);
    // The preparing state: an indeterminate, animating bar titled
    // "<action> Publications...".
    void pluginWillPrepareOperations();
    void pluginWillPrepareOperations(const std::shared_ptr<ZRPlugin>& plugin) override;
    void pluginDidScheduleOperation(const std::shared_ptr<ZROperation>& operation) override;
    void pluginDidUpdateOperation(const std::shared_ptr<ZROperation>& operation) override;
    virtual void updateProcessedOperation(const std::shared_ptr<ZROperation>& operation);
    // The bookkeeping of an operation's end; an operation this controller did
    // not schedule (one of a synchronous run, or one of a run already ended)
    // changes nothing. The run's last operation, or a cancelled one, ends the
    // run: its last save is queued, then pluginDidFinishFinalOperation runs.
    void pluginDidFinishOperation(const std::shared_ptr<ZROperation>& operation) override;
    void pluginDidFinishInterimOperation(const std::shared_ptr<ZROperation>& operation) override;
    void pluginDidFinishFinalOperation(const std::shared_ptr<ZROperation>& operation) override;
    void pluginDidFinishWithoutScheduledOperationsForObserver(
        const std::shared_ptr<ZROperationObserver>& observer) override;
    // Runs on the saving queue for the run of the operation (the one whose end
    // caused the save, or the cancelled one that ended its run): empties that
    // run's finished set of what finishedOperations(operation) answers.
    // Subclasses save finishedOperations(operation) first, then call the base.
    virtual void saveFinishedOperationsAfterProcessingOperation(const std::shared_ptr<ZROperation>& operation);
    // How many finished, unsaved operations of a run make a save due while
    // others still run, however recent the last save; 0 (here): only the
    // time between saves counts.
    virtual qsizetype saveBatchSize() const;

    // Of every run.
    QList<std::shared_ptr<ZROperation>> scheduledOperations() const;
    QList<std::shared_ptr<ZROperation>> finishedOperations() const;
    qsizetype scheduledOperationCount() const;
    // The finished, unsaved operations of the operation's run that a save
    // takes now: in the order the run scheduled them, up to the first one
    // still scheduled (the later ones wait for the next save).
    QList<std::shared_ptr<ZROperation>> finishedOperations(const std::shared_ptr<ZROperation>& operation) const;
    // A number for the operation's run, no other run's: while the operation
    // is scheduled or finished and unsaved, and for the operation that ended
    // its run, until both its last save and pluginDidFinishFinalOperation are
    // over. 0 for any other operation.
    quint64 runOfOperation(const std::shared_ptr<ZROperation>& operation) const;
    QDateTime lastUpdateDate() const;
    void setLastUpdateDate(const QDateTime& date);
    QDateTime lastSaveDate() const;

    // --- Progress

    std::shared_ptr<ZRPluginProgress> progress() const { return m_progress; }
    virtual bool progressIsIndeterminate() const;
    // "<action> <n> publication(s)" with the number of scheduled operations.
    virtual QString progressPreparationStatusString() const;
    // Localized "Finishing...".
    virtual QString progressFinishStatusString() const;
    // Sets the bar's value to maximum − scheduled and answers
    // "<action> publication <done> of <maximum>".
    virtual QString progressUpdatedStatusString();

    // --- Rule files

    using RuleFileCompletion = std::function<void(const QVariantMap& rules, const ZRError& error)>;
    static constexpr std::chrono::milliseconds remotePluginConfigTimeout{30000};
    // Rule files are small; a larger answer is refused rather than held.
    static constexpr qint64 remotePluginConfigMaximumSize = 1LL * 1024 * 1024;
    // Returns at once. On a background queue: one GET that asks every cache
    // to be passed over; a 200 answer holding a JSON object of arrays of
    // strings completes with it; another JSON value is 1001 "Couldn't read
    // file <name>.json." (a body that is not JSON gives the parser's error); an
    // address other than https (plain http only from the loopback server that
    // is the configured configuration host) is refused unsent with the -500
    // below, its underlying error ZRHTTPErrorUnsupportedURL; no answer, an
    // answer over remotePluginConfigMaximumSize or another status is
    // -500 "Couldn't download file <name>.json from server." carrying the
    // connection's error as the underlying one. The completion runs on the
    // background queue.
    void fetchRemotePluginConfigFile(const QString& fileName, const QUrl& url, RuleFileCompletion completion) const;
    // The time-out of the download (tests shorten it).
    void setRemotePluginConfigTimeout(std::chrono::milliseconds timeout);
    // Writes the rules as "<support folder>/<name>.plist", atomically, on a
    // background queue, and waits. NO without rules or name; NO with 1101
    // "Couldn't save file <name>.plist to disk." (the path under
    // ZRFilePathErrorKey) when the write fails.
    bool persistRemotePluginConfigDict(const QVariantMap& rules, const QString& fileName, ZRError* error) const;

    // --- Fields

    const ZRDispatchQueue& queue() const { return m_queue; }
    const ZRDispatchQueue& savingQueue() const { return m_savingQueue; }
    std::shared_ptr<ZRLibraryStoreCoordinator> persistentLibraryStoreCoordinator() const override;
    void setPersistentLibraryStoreCoordinator(const std::shared_ptr<ZRLibraryStoreCoordinator>& coordinator) override;

protected:
    ZRPluginController();
    // Queues labelled "com.halvorsek.tomely.<class>" and "….save", then
    // loadPlugins().
    virtual void init();
    // A plug-in of the class with this controller as its delegate, appended to
    // the registry.
    template <class Plugin, class... Arguments> std::shared_ptr<Plugin> addPlugin(Arguments&&... arguments)
    {
        auto plugin = ZRPlugin::create<Plugin>(
            std::weak_ptr<ZRPluginDelegate>(shared_from_this()), std::forward<Arguments>(arguments)...);
        appendPlugin(plugin);
        return plugin;
    }
    void appendPlugin(const std::shared_ptr<ZRPlugin>& plugin);
    // Waits for every save queued before it (a run's last save is queued
    // before its end is told), so that the run is over once its work is saved.
    void endRun();

private:
    struct Run;

    void tearDown();
    // Saves the run on the saving queue, later: an interim save when the
    // operation is still among the finished ones and the last save is old
    // enough; the last save of an ended run when anything of it is unsaved.
    void saveLater(const std::shared_ptr<ZROperation>& operation, const std::shared_ptr<Run>& run, bool interim);
    bool saveIsDue(const QDateTime& now) const;
    // Whether that many finished, unsaved operations make a batch.
    bool batchIsFull(qsizetype finished) const;
    // One of the two steps after a run's end (its last save, the end's hook);
    // the second one forgets the operation that ended it.
    void finishEndingStep(const std::shared_ptr<Run>& run);
    std::shared_ptr<Run> runOf(const std::shared_ptr<ZROperation>& operation) const;
    // Drops the run's scheduled operations; under m_mutex.
    void dropScheduled(Run& run);
    // The run's finished operations a save takes now; under m_mutex.
    static QList<std::shared_ptr<ZROperation>> savable(const Run& run);

    ZRDispatchQueue m_queue;
    ZRDispatchQueue m_savingQueue;
    std::intptr_t m_savingMarker = 0;
    const std::shared_ptr<ZRPluginProgress> m_progress = std::make_shared<ZRPluginProgress>();

    // Held by a save from its work to the emptying of the finished set;
    // recursive, so a save that reaches the controller again does not hang.
    std::recursive_mutex m_saveMutex;
    mutable std::mutex m_mutex;
    // Where each scheduled, finished-and-unsaved or run-ending operation
    // belongs; the runs that still take operations.
    std::unordered_map<std::shared_ptr<ZROperation>, std::shared_ptr<Run>> m_runs;
    QList<std::shared_ptr<Run>> m_openRuns;
    quint64 m_lastRunSerial = 0;
    qsizetype m_scheduledCount = 0;
    QDateTime m_lastUpdateDate;
    QDateTime m_lastSaveDate;
    std::shared_ptr<ZRLibraryStoreCoordinator> m_coordinator;
    QList<std::shared_ptr<ZRPlugin>> m_allPlugins;
    QList<std::shared_ptr<ZRPlugin>> m_plugins;
    std::chrono::milliseconds m_remoteTimeout = remotePluginConfigTimeout;
};
