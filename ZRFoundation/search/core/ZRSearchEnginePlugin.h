#pragma once

#include "ZRFoundation/model/collections/ZRSearchEngine.h"
#include "ZRFoundation/plugins/ZRPlugin.h"
#include "ZRFoundation/search/core/ZRSearchEnginePluginOperation.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

// The common base of every search engine: a plug-in that describes one
// searchable source (names, identifier, web site, icon, the quality of its
// records), keeps its settings in the library metadata, and runs each query,
// further batch or match as one operation on its own queue, one at a time.
// It is the delegate of its operations and hands each finished batch to the
// observer of the search.
//
// A concrete engine is a pair: a subclass of this (identity, settings, which
// operation it makes) and a subclass of ZRSearchEnginePluginOperation (the
// service's requests and records).
class ZRSearchEnginePlugin : public ZRPlugin, public ZRSearchEngine {
public:
    // What makes an engine's icon from its name: the initials avatar of the
    // views layer, installed by the program. Without one, engines have none.
    using IconMaker = std::function<QImage(const QString& text, const QSize& size, double fontSize, double baselineOffset)>;
    static void setIconMaker(IconMaker maker);

    QString className() const override;

    // --- Identity

    QString identifier() const override { return ZRPlugin::identifier(); }
    // Members name themselves; raises ZRAbstractMethodException here.
    QString name() const override { return ZRPlugin::name(); }
    qint64 quality() const override;
    void setQuality(qint64 quality);
    // quality / 100.
    double importance() const override;
    QString website() const;
    void setWebsite(const QString& website);
    // The quality given to records a match finds: 10.
    virtual qint64 matchQuality() const;
    // "ZRSearchEngineOperation": members answer their own.
    QString pluginOperationClass() const override;
    // Empty: this engine cannot match one publication.
    virtual QString pluginMatchOperationClass() const;
    // Whether the engine has a match operation of its own.
    bool separateMatch() const;
    bool requiresInternetConnection() const override;

    // Quality 90, and the icon made from the name (28 × 28, font 14,
    // baseline offset 4). Members call this first, then set their own values.
    void setupPlugin() override;
    // Sorted lists: the local library first (the receiver when both are), then
    // the names without regard to case.
    int compare(const ZRPlugin& other) const override;
    // The higher quality first; equal qualities by name.
    int qualityCompare(const ZRSearchEnginePlugin& other) const;

    // --- Favourites and settings

    // "<identifier>_match_favorite"; NO when never written. YES also enables.
    bool matchFavorite() const;
    void setMatchFavorite(bool favorite);
    // "<identifier>_recent_favorite"; likewise.
    bool recentFavorite() const;
    void setRecentFavorite(bool favorite);
    bool enabledMatchFavorite() const;
    void setEnabledMatchFavorite(bool favorite);
    bool enabledRecentFavorite() const;
    void setEnabledRecentFavorite(bool favorite);
    // The plug-in base's behaviour; turning the engine off also clears both
    // favourite flags of the search lists.
    void setEnabledOther(bool enabled) override;
    // The settings view's hooks: put the preferences into the view and take
    // them back. Nothing here.
    virtual void restoreConfiguration();
    virtual void saveConfiguration();

    // --- Runs

    // Makes the operation of the query and starts it: on the engine's queue,
    // or to its end on the calling thread inside a synchronous run. Posts one
    // analytics event "Search". Answers the operation.
    std::shared_ptr<ZRSearchEnginePluginOperation> performQuery(
        const QString& query, const QVariantMap& settings, const std::shared_ptr<ZRSearchEngineObserver>& observer);
    // As performQuery here; the local library searches its authors.
    virtual std::shared_ptr<ZRSearchEnginePluginOperation> performAuthorQuery(
        const QString& query, const QVariantMap& settings, const std::shared_ptr<ZRSearchEngineObserver>& observer);
    // The batch after the one the run details describe ("query", "settings",
    // "batch_size", "batch_number"); a query or settings given replace the
    // recorded ones. Posts no analytics event.
    std::shared_ptr<ZRSearchEnginePluginOperation> fetchNextBatchForQuery(const std::optional<QString>& query,
        const QVariantMap& previousRunDetails, const std::optional<QVariantMap>& settings,
        const std::shared_ptr<ZRSearchEngineObserver>& observer);
    // The match operation for the publication, started; null (and nothing
    // started) without a publication or a match operation.
    std::shared_ptr<ZRSearchEngineMatchOperation> performMatch(const std::shared_ptr<ZRPublication>& publication,
        const QVariantMap& settings, const std::shared_ptr<ZRSearchEngineObserver>& observer);

    // Told each time an operation registers a warning; nothing here (the
    // warnings are gathered when the operation ends).
    virtual void operationDidGenerateWarning(const std::shared_ptr<ZRSearchEnginePluginOperation>& operation);
    // The plug-in base's handling (a synchronous run's results gathered as a
    // list of publications), then the observer's didFinishSearchOperation.
    void didFinishOperation(const std::shared_ptr<ZROperation>& operation) override;

    // What the observer receives of a live operation.
    static ZRSearchEngineOperation finishedBatch(const ZRSearchEnginePluginOperation& operation);
    // The results observers receive of the operation: its results here.
    virtual QList<std::shared_ptr<ZRPublication>> observedResults(const ZRSearchEnginePluginOperation& operation) const;

    // The delegate the engine's operations are made with.
    std::shared_ptr<ZRSearchEngineOperationDelegate> operationDelegate();
    // The engine's web-API client, which its operations reach through their
    // delegate (a ZRSearchEngineOperationWithAPIClientDelegate); none here.
    virtual std::shared_ptr<ZRSearchEngineAPIClientProtocol> searchAPIClient() const;

protected:
    ZRSearchEnginePlugin();
    // The plug-in base's sequence, then one operation at a time.
    void init() override;
    void awakeFromNib() override;

    // The operation of one query or batch; members make their own class.
    virtual std::shared_ptr<ZRSearchEnginePluginOperation> newSearchOperation(
        const QString& query, const QVariantMap& settings, const std::weak_ptr<ZROperationObserver>& observer);
    // The match operation; none here.
    virtual std::shared_ptr<ZRSearchEngineMatchOperation> newMatchOperation(const std::shared_ptr<ZRPublication>& publication,
        const QVariantMap& settings, const std::weak_ptr<ZROperationObserver>& observer);

private:
    // The engine as its operations see it. The plug-in base and the
    // operations' delegate interface both answer preferences, with values of
    // different kinds, so the engine answers the operations through this.
    class OperationFace : public ZRSearchEngineOperationWithAPIClientDelegate {
    public:
        explicit OperationFace(ZRSearchEnginePlugin& engine)
            : m_engine(engine)
        { }
        std::shared_ptr<ZRLibraryStoreCoordinator> persistentLibraryStoreCoordinator() const override;
        void didBeginOperation(const std::shared_ptr<ZROperation>& operation) override;
        void didFinishOperation(const std::shared_ptr<ZROperation>& operation) override;
        void didUpdateOperation(const std::shared_ptr<ZROperation>& operation) override;
        QVariant preferenceForKey(const QString& key) const override;
        void setPreference(const QVariant& value, const QString& key) override;
        qint64 quality() const override;
        QString identifier() const override;
        void operationDidGenerateWarning(const std::shared_ptr<ZRSearchEnginePluginOperation>& operation) override;
        std::shared_ptr<ZRSearchEngineAPIClientProtocol> apiClient() const override;
        ZRSearchEnginePlugin& engine() const { return m_engine; }

    private:
        ZRSearchEnginePlugin& m_engine;
    };

    // Hands the operation on as the plug-in base does.
    void start(const std::shared_ptr<ZRSearchEnginePluginOperation>& operation);
    void postSearchEvent(const QString& query);
    QString favoriteKey(const char* format) const;

    std::atomic<qint64> m_quality = 90;
    mutable std::mutex m_engineMutex;
    QString m_website;
    OperationFace m_operationFace{*this};
};
