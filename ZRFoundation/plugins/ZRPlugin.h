#pragma once

#include "ZRFoundation/plugins/ZRPluginDelegate.h"
#include "ZRFoundation/plugins/ZRPluginOperation.h"
#include "ZRFoundation/storage/operations/ZROperationDelegate.h"
#include "platform/core/ZRError.h"
#include "platform/operations/ZROperationQueue.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <unordered_map>

class ZRLibraryMetadataStore;
class ZROperationObserver;
class ZRPlugin;

// A view of the app layer that shows a plug-in's options (inside an open or
// save panel) or its settings. The framework only holds it: every rule the
// view offers lives in the plug-in and its models, so it is testable without
// widgets.
class ZRPluginView {
public:
    virtual ~ZRPluginView() = default;
};

// What the app layer makes for a plug-in class (found by className()): its
// options view and its settings view, bound to the plug-in it is given.
struct ZRPluginInterface {
    std::shared_ptr<ZRPluginView> accessoryView;
    std::shared_ptr<ZRPluginView> settingsView;
};
using ZRPluginInterfaceLoader = std::function<ZRPluginInterface(ZRPlugin& owner)>;

// The common base of importers, exporters, search engines, metadata fetchers
// and web parsers: a long-lived object made and owned by its controller (the
// delegate) that names itself, keeps its per-library settings in the metadata
// of the default library store, runs its work as operations on a queue of its
// own, gathers their errors, warnings and synchronous results, and reports
// each operation's end to its controller. It also looks up per-host rule
// files (their download is the controller's).
//
// Plug-ins are made with create<T>(), which runs the creation sequence (the
// queue, setupPlugin, registerPrefs, the interface) once the object is owned,
// so the hooks reach the subclass. Every method may be called from any thread.
class ZRPlugin : public ZROperationDelegate, public std::enable_shared_from_this<ZRPlugin> {
public:
    template <class Plugin, class... Arguments>
    static std::shared_ptr<Plugin> create(const std::weak_ptr<ZRPluginDelegate>& delegate, Arguments&&... arguments)
    {
        static_assert(std::is_base_of_v<ZRPlugin, Plugin>);
        auto plugin = std::make_shared<Plugin>(std::forward<Arguments>(arguments)...);
        static_cast<ZRPlugin*>(plugin.get())->init();
        plugin->setDelegate(delegate);
        return plugin;
    }

    ~ZRPlugin() override;
    ZRPlugin(const ZRPlugin&) = delete;
    ZRPlugin& operator=(const ZRPlugin&) = delete;

    // The class name: the interface the app layer makes, and log lines.
    virtual QString className() const;

    // --- Names and fixed values (overridable)

    // Raises ZRAbstractMethodException ("Implement in subclass").
    virtual QString name() const;
    virtual QString shortName() const;
    virtual QString dialogName() const;
    // 2. The queue's limit is 2 after creation whatever this answers; a
    // plug-in that needs another limit sets it in its own creation step.
    virtual qint64 maximumConcurrency() const;
    // The class name of the plug-in's operations.
    virtual QString pluginOperationClass() const;
    virtual bool requiresInternetConnection() const;
    // Subclasses set the identifier, icons and other fixed values here.
    virtual void setupPlugin();
    // Subclasses store the defaults of their preferences here, each only when
    // its key is absent.
    virtual void registerPrefs();
    // Forgets the last results, errors and warnings; a run starts with it.
    virtual void resetPlugin();
    // Clears the delegate; called when the plug-in is torn down.
    virtual void cleanup();
    // Case-insensitive order of the names; the controller sorts with it.
    virtual int compare(const ZRPlugin& other) const;
    // Stops the plug-in's runs that work through callbacks of their own
    // rather than scheduled operations (the controller cannot cancel those):
    // for that observer, or for every observer. Each stopped run ends as a
    // cancelled run does. Nothing here.
    virtual void cancelRunsForObserver(const std::shared_ptr<ZROperationObserver>& observer);
    virtual void cancelRuns();

    // --- Views (made by the app layer's loader)

    static void setInterfaceLoader(ZRPluginInterfaceLoader loader);
    std::shared_ptr<ZRPluginView> accessoryView() const;
    // Asks the loader again while the stored view is empty.
    std::shared_ptr<ZRPluginView> settingsView();
    // The settings view made so far, without asking the loader: what the
    // plug-in's own hooks (restoring and saving its settings) work on, as
    // they run while the view is being loaded.
    std::shared_ptr<ZRPluginView> loadedSettingsView() const;

    // --- Settings in the library metadata ("<identifier>_<name>")

    // "%@_enabled" read as a truth value; YES when absent.
    virtual bool enabled() const;
    virtual void setEnabled(bool enabled);
    // "%@_favorite": YES only for "1" or "YES"; NO when absent.
    virtual bool favorite() const;
    // YES also enables the plug-in; NO leaves the enabled setting alone.
    virtual void setFavorite(bool favorite);
    virtual bool enabledFavorite() const;
    virtual void setEnabledFavorite(bool favorite);
    virtual bool enabledOther() const;
    // Sets the enabled setting, then clears the favourite.
    virtual void setEnabledOther(bool enabled);
    // The stored text, unconverted; null when absent.
    virtual QString preferenceForKey(const QString& key) const;
    // A number is stored as its value truncated to a 32-bit integer, any other
    // value as its text; a null value or an empty text removes the key.
    virtual void setPreference(const QVariant& value, const QString& key);

    // --- Rule files

    // "<name>.plist" of the support folder or of the resources' "Data" folder,
    // whichever was modified later (equal dates keep the support folder's);
    // null for an empty name or when neither exists.
    virtual QString pathOfLocalPluginConfigFile(const QString& name) const;
    // The entry of the host, else of the host without its first label while
    // more than two labels remain; a value without content counts as absent.
    // An invalid value for empty input or when nothing is found.
    virtual QVariant itemsFromPluginConfigDict(const QVariantMap& rules, const QString& hostName) const;

    // --- Operations

    // The library store of the delegate.
    std::shared_ptr<ZRLibraryStoreCoordinator> persistentLibraryStoreCoordinator() const override;
    void didBeginOperation(const std::shared_ptr<ZROperation>& operation) override;
    // Logged, then passed to the delegate.
    void didUpdateOperation(const std::shared_ptr<ZROperation>& operation) override;
    // Collects the error (a cancellation, 1201, excepted) and the warnings; an
    // operation of a synchronous run that has a result adds it to the run's
    // results and lastResults and is not reported; every other operation goes
    // to the delegate's pluginDidFinishOperation.
    void didFinishOperation(const std::shared_ptr<ZROperation>& operation) override;

    // Hands an operation on: in a synchronous run of the calling thread it runs
    // at once on this thread and belongs to that run; otherwise the delegate
    // hears it scheduled and it goes to the plug-in's queue.
    void runOperation(const std::shared_ptr<ZRPluginOperation>& operation);

    // While it lives, the operations this plug-in hands on from the creating
    // thread run at once on that thread, and their results are gathered here.
    // Runs on other threads, and the plug-in's queue, are left alone. Make and
    // end it on one thread; runs on one thread may nest.
    class SynchronousRun {
    public:
        explicit SynchronousRun(ZRPlugin& plugin);
        ~SynchronousRun();
        SynchronousRun(const SynchronousRun&) = delete;
        SynchronousRun& operator=(const SynchronousRun&) = delete;
        // The results of the run's operations, in the order they ended.
        QVariantList results() const { return m_results->results(); }

    private:
        ZRPlugin& m_plugin;
        std::shared_ptr<ZRPluginResults> m_results;
        std::shared_ptr<ZRPluginResults> m_outer;
    };
    // The calling thread is inside a synchronous run of this plug-in.
    bool synchronous() const;

    // --- Fields

    std::shared_ptr<ZROperationQueue> operationQueue() const;
    QString identifier() const;
    void setIdentifier(const QString& identifier);
    QString abbreviation() const;
    void setAbbreviation(const QString& abbreviation);
    QImage icon() const;
    void setIcon(const QImage& icon);
    QImage miniIcon() const;
    void setMiniIcon(const QImage& icon);
    std::shared_ptr<ZRPluginDelegate> delegate() const;
    void setDelegate(const std::weak_ptr<ZRPluginDelegate>& delegate);
    std::shared_ptr<ZRPluginDelegate> pluginDelegate() const { return delegate(); }
    void setPluginDelegate(const std::weak_ptr<ZRPluginDelegate>& delegate) { setDelegate(delegate); }
    // What the runs since the last reset produced; empty until the first entry.
    QVariantList lastResults() const;
    void setLastResults(const QVariantList& results);
    QList<ZRError> lastErrors() const;
    void setLastErrors(const QList<ZRError>& errors);
    // Records an error of the plug-in's own (one no operation reported).
    void addLastError(const ZRError& error);
    QVariantList lastWarnings() const;

protected:
    ZRPlugin();
    // The creation sequence: the queue (its limit from maximumConcurrency),
    // setupPlugin, registerPrefs, the interface, then the limit 2. Subclasses
    // that override it call the base first.
    virtual void init();
    // Asks the app layer's loader for the views, then awakeFromNib().
    void loadInterface();
    // Runs after each loading of the interface; nothing here.
    virtual void awakeFromNib();
    // Where the settings live: the default library store's metadata.
    static std::shared_ptr<ZRLibraryMetadataStore> settingsStore();
    QString settingKey(const QString& name) const;
    // A boolean setting stored as "1"/"0" under the plain key; NO when absent.
    static bool settingsBool(const QString& key);
    static void setSettingsBool(bool value, const QString& key);

private:
    std::shared_ptr<ZRPluginResults> currentSynchronousResults() const;
    void setCurrentSynchronousResults(const std::shared_ptr<ZRPluginResults>& results);

    mutable std::mutex m_mutex;
    std::shared_ptr<ZROperationQueue> m_operationQueue;
    QString m_identifier;
    QString m_abbreviation;
    QImage m_icon;
    QImage m_miniIcon;
    std::weak_ptr<ZRPluginDelegate> m_delegate;
    std::shared_ptr<ZRPluginView> m_accessoryView;
    std::shared_ptr<ZRPluginView> m_settingsView;
    QVariantList m_lastResults;
    QList<ZRError> m_lastErrors;
    QVariantList m_lastWarnings;
    std::unordered_map<std::thread::id, std::shared_ptr<ZRPluginResults>> m_synchronousRuns;
};
