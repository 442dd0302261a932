#pragma once

#include "ZRFoundation/model/collections/ZRSearchEngine.h"
#include "ZRFoundation/plugins/ZRPluginController.h"
#include "ZRFoundation/search/core/ZRSearchEnginePlugin.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

// The one registry of search engines and the entry point of a search: it makes
// every built-in engine once, in a fixed order, keeps them sorted (the local
// library first), looks them up, starts a query on one engine, a list of
// engines or every enabled one, starts the next batch of an earlier run, and
// tells the observer of a search of its progress. It also keeps the tables
// other parts share: the fallback engines, the stop words and the operator
// words.
//
// Installed as the shared ZRSearchEngineController, it is what the saved
// searches and the search source list see.
class ZRSearchEnginePluginController : public ZRPluginController {
public:
    using EngineMaker = std::function<std::shared_ptr<ZRSearchEnginePlugin>(const std::weak_ptr<ZRPluginDelegate>& delegate)>;
    // One entry of the engine list: the engine's class and what makes it (empty
    // while that engine is not part of the build).
    struct EngineRegistration {
        QString className;
        EngineMaker make;
    };
    template <class Engine> static EngineMaker maker()
    {
        return [](const std::weak_ptr<ZRPluginDelegate>& delegate) { return ZRPlugin::create<Engine>(delegate); };
    }
    // The 28 engines the program offers, the local library first.
    static QList<EngineRegistration> builtInEngines();

    // Made with create<ZRSearchEnginePluginController>(registry).
    explicit ZRSearchEnginePluginController(QList<EngineRegistration> registry = builtInEngines());

    // The program's controller of the built-in engines, made on the first call
    // and installed as the shared ZRSearchEngineController.
    static std::shared_ptr<ZRSearchEnginePluginController> sharedSearchEngineController();
    // Makes this controller the one the saved searches see, and the one that
    // names the engine behind a manually matched record.
    void installAsSharedController();

    // CrossRef metadata search, then PubMed.
    static QStringList fallbackEngineIdentifiers();
    // The words of "Configuration/StopWords.json", read once; none when the
    // file is missing or holds no JSON array (logged).
    static std::optional<QSet<QString>> defaultStopWords();
    // "and", "or", "not".
    static QSet<QString> defaultOperators();

    QString className() const override;
    // Localized "Searching".
    QString actionString() const override;
    // Makes the engines of the registry that are built, sorts them, then the
    // base's loading (refreshPlugins).
    void loadPlugins() override;
    // The enabled engines, sorted, the local library first when enabled.
    void refreshPlugins() override;

    // --- Look-ups (over every engine, enabled or not)

    std::shared_ptr<ZRSearchEnginePlugin> localSearchEngine() const;
    QList<std::shared_ptr<ZRSearchEnginePlugin>> searchEngines() const;
    QList<std::shared_ptr<ZRSearchEnginePlugin>> enabledSearchEngines() const;
    // Of the enabled engines, in their order, those marked for matching.
    QList<std::shared_ptr<ZRSearchEnginePlugin>> favoriteMatchEngines() const;
    QList<std::shared_ptr<ZRSearchEnginePlugin>> favoriteRecentEngines() const;
    // The enabled favourites but the local library; without any, the fallback
    // engines that exist. Each once.
    QList<std::shared_ptr<ZRSearchEnginePlugin>> defaultEngines() const;
    // The first engine whose name, else short name, is exactly the text.
    std::shared_ptr<ZRSearchEnginePlugin> searchEngineWithName(const QString& name) const;
    std::shared_ptr<ZRSearchEnginePlugin> searchEngineWithIdentifier(const QString& identifier) const;
    // By the entry's "source_id".
    std::shared_ptr<ZRSearchEnginePlugin> searchEngineWithRepositoryID(const QVariantMap& repositoryID) const;
    // The first of the engines of highest quality above 10 that found the
    // publication; null when there is none.
    std::shared_ptr<ZRSearchEnginePlugin> highestQualitySourceForPublication(const ZRPublication& publication) const;

    // --- Searches

    // On every enabled engine; with includeLocal the local library too, first,
    // and only once.
    QList<std::shared_ptr<ZRSearchEnginePluginOperation>> performQuery(const QString& query, bool includeLocal,
        const QVariantMap& settings, const std::shared_ptr<ZRSearchEngineObserver>& observer);
    // One operation for each engine, in their order.
    QList<std::shared_ptr<ZRSearchEnginePluginOperation>> performQuery(const QString& query,
        const QList<std::shared_ptr<ZRSearchEnginePlugin>>& engines, const QVariantMap& settings,
        const std::shared_ptr<ZRSearchEngineObserver>& observer);
    std::shared_ptr<ZRSearchEnginePluginOperation> performQuery(const QString& query,
        const std::shared_ptr<ZRSearchEnginePlugin>& engine, const QVariantMap& settings,
        const std::shared_ptr<ZRSearchEngineObserver>& observer);
    std::shared_ptr<ZRSearchEnginePluginOperation> fetchNextBatchForQuery(const std::optional<QString>& query,
        const QVariantMap& previousRunDetails, const std::shared_ptr<ZRSearchEnginePlugin>& engine,
        const std::optional<QVariantMap>& settings, const std::shared_ptr<ZRSearchEngineObserver>& observer);
    void performLocalQuery(const QString& query, const QVariantMap& settings,
        const std::shared_ptr<ZRSearchEngineObserver>& observer);
    void performLocalAuthorQuery(const QString& query, const QVariantMap& settings,
        const std::shared_ptr<ZRSearchEngineObserver>& observer);
    // The local library's results, found on the calling thread; empty without
    // a local engine.
    QList<std::shared_ptr<ZRPublication>> performSynchronousLocalQuery(const QString& query,
        const QVariantMap& settings, const std::shared_ptr<ZRSearchEngineObserver>& observer);

    // Tells the observer didRefreshSearch.
    void updateProcessedOperation(const std::shared_ptr<ZROperation>& operation) override;
    // Tells the observer didUpdateSearch, then the base's emptying.
    void saveFinishedOperationsAfterProcessingOperation(const std::shared_ptr<ZROperation>& operation) override;

private:
    // The controller as the saved searches see it. Both faces answer their
    // lists of engines under the same names with different kinds of element,
    // so the model's one is answered through this.
    class SharedFace : public ZRSearchEngineController {
    public:
        explicit SharedFace(ZRSearchEnginePluginController& controller)
            : m_controller(controller)
        { }
        QList<std::shared_ptr<ZRSearchEngine>> favoritePlugins() override;
        QList<std::shared_ptr<ZRSearchEngine>> enabledPlugins() override;
        QStringList defaultStopWords() override;
        std::shared_ptr<ZRSearchEngine> highestQualitySourceForPublication(const ZRPublication& publication) override;

    private:
        ZRSearchEnginePluginController& m_controller;
    };

    static QList<std::shared_ptr<ZRSearchEnginePlugin>> engines(const QList<std::shared_ptr<ZRPlugin>>& plugins);

    const QList<EngineRegistration> m_registry;
    mutable std::mutex m_localMutex;
    std::shared_ptr<ZRSearchEnginePlugin> m_localSearchEngine;
    SharedFace m_sharedFace{*this};
};
