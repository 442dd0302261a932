#pragma once

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/storage/operations/ZROperationObserver.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>

// A catalogue engine as the saved searches and the search source list see it.
// The engines themselves live in the search-engine framework.
class ZRPublication;

class ZRSearchEngine {
public:
    virtual ~ZRSearchEngine() = default;
    // The plug-in identifier, equal to the repository source identifier.
    virtual QString identifier() const = 0;
    virtual QString name() const = 0;
    // 0 to 100.
    virtual qint64 quality() const = 0;
    // How much its results weigh when several engines' results are merged.
    virtual double importance() const { return static_cast<double>(quality()) / 100.0; }
};

// The lists of engines the search-engine framework keeps. The framework
// installs its controller as the shared one; without one there are no engines.
class ZRSearchEngineController {
public:
    virtual ~ZRSearchEngineController() = default;

    // In the controller's order.
    virtual QList<std::shared_ptr<ZRSearchEngine>> favoritePlugins() = 0;
    virtual QList<std::shared_ptr<ZRSearchEngine>> enabledPlugins() = 0;
    // Words a query ignores when it ranks.
    virtual QStringList defaultStopWords() = 0;
    // Of the engines that found the publication (its repository identifiers),
    // the first of the highest quality above 10; null when none is above 10.
    virtual std::shared_ptr<ZRSearchEngine> highestQualitySourceForPublication(const ZRPublication& publication) = 0;

    static std::shared_ptr<ZRSearchEngineController> sharedSearchEngineController();
    static void setSharedSearchEngineController(const std::shared_ptr<ZRSearchEngineController>& controller);
};

// One finished batch of one engine, as the search-engine framework hands it to
// the saved search that observes it.
struct ZRSearchEngineOperation {
    std::shared_ptr<ZRSearchEngine> delegate;
    // In the engine's order: temporary results, or library publications for
    // the local-library engine.
    QList<std::shared_ptr<ZRPublication>> results;
    // batchNum * batchSize: the index of the batch's first result.
    qint64 offset = 0;
    qint64 batchNum = 0;
    qint64 batchSize = 0;
    // -1 until the service reports it.
    qint64 totalResultCount = -1;
    bool canFetchMoreResults = true;
    // Null when the operation has none.
    QString query;
    std::optional<QVariantMap> settings;
};

// Whoever a query is run for (a saved search): told, on the thread given for
// each, what becomes of each batch. Each call is optional.
class ZRSearchEngineObserver : public ZROperationObserver {
public:
    // The batch reported intermediate results; on the operation's thread.
    virtual void didRefreshSearch(const ZRSearchEngineOperation& operation) { static_cast<void>(operation); }
    // The batch has ended, successfully, with an error or cancelled; on the
    // operation's thread (the caller's for a synchronous engine).
    virtual void didFinishSearchOperation(const ZRSearchEngineOperation& operation) { static_cast<void>(operation); }
    // The controller saved the finished batches after this one; on its saving
    // queue.
    virtual void didUpdateSearch(const ZRSearchEngineOperation& operation) { static_cast<void>(operation); }
};
