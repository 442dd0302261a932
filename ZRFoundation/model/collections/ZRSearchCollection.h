#pragma once

#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/collections/ZRSearchEngine.h"
#include "ZRFoundation/model/object/ZRMergePolicy.h"

#include <QDateTime>
#include <QSet>
#include <QVariantMap>

// Keys of a saved search's configuration.
inline const QString ZRSearchCollectionQueryKey = QStringLiteral("query");
inline const QString ZRSearchCollectionLastQueryDateKey = QStringLiteral("last_query_date");
inline const QString ZRSearchCollectionUsedSearchEnginesKey = QStringLiteral("used_search_engines");
inline const QString ZRSearchCollectionShownSearchEnginesKey = QStringLiteral("shown_search_engines");
// An already parsed query tree in an operation's settings; never kept.
inline const QString ZRTomelyParsedQueryKey = QStringLiteral("ZR_Tomely_Parsed_Query_Key");

class ZRCollectionItem;
class ZRPublication;

// What the merge of search results asks of the publications controller
// ("ZRPublicationsController" of the collection's coordinator).
class ZRSearchResultsStore {
public:
    virtual ~ZRSearchResultsStore() = default;
    // The library publication the result describes; null for none.
    virtual std::shared_ptr<ZRPublication> searchResultAlreadyPresentInLibrary(const ZRPublication& result) = 0;
    // Merges the source's values into the target under the policy; answers the
    // names of the changed properties. By default the publication's own merge.
    virtual QStringList applyMergedValuesToPublication(
        const std::shared_ptr<ZRPublication>& target, const ZRPublication& source, ZRMergePolicy policy);
    // The stored copy of a temporary result; null when it cannot be stored.
    virtual std::shared_ptr<ZRPublication> createPersistentCopy(const std::shared_ptr<ZRPublication>& result) = 0;
    // The new item, or null when the publication already belongs to the collection.
    virtual std::shared_ptr<ZRCollectionItem> addPublicationToCollection(
        const std::shared_ptr<ZRPublication>& publication, const std::shared_ptr<ZRCollection>& collection)
        = 0;
    virtual bool removePublicationFromCollection(
        const std::shared_ptr<ZRPublication>& publication, const std::shared_ptr<ZRCollection>& collection)
        = 0;
    virtual std::shared_ptr<ZRCollectionItem> collectionItemForCollection(
        const std::shared_ptr<ZRCollection>& collection, const std::shared_ptr<ZRPublication>& publication)
        = 0;
};

// The stored collection of type 1000 that holds one online search: the query,
// the run details of each engine's last finished batch (what the engine needs
// to fetch the next one), the engines whose results the user sees, and the
// results, linked by ordinary collection items. Everything of its own lives in
// the configuration.
//
// Visibility: its members are the linked publications that at least one shown
// engine accepts; the local library accepts every one, the DOI resolver those
// with a DOI, any other engine those it found (its entry in the temporary
// repository IDs) or, for library publications, those it has an identifier
// for. The pass runs on the collection's own serial update queue and gives way
// to a newer reload request.
class ZRSearchCollection : public ZRCollection, public ZRSearchEngineObserver {
public:
    static const ZRManagedObjectClass& staticClass();
    const ZRManagedObjectClass& objectClass() const override;
    // The collection (a row of type 1000 just read) as a saved search with the
    // same values, woken up again as a fetched row.
    static std::shared_ptr<ZRCollection> correctClassForCollection(const std::shared_ptr<ZRCollection>& collection);

    QString query() const;
    // Also drops the cached query words.
    void setQuery(const QString& query);
    QDateTime lastQueryDate() const;
    void setLastQueryDate(const QDateTime& date);
    // Engine identifier -> run details; a fresh copy.
    QVariantMap usedSearchEngines() const;
    void setUsedSearchEngines(const QVariantMap& engines);
    // Stored as a list; order is not kept.
    QSet<QString> shownSearchEngines() const;
    void setShownSearchEngines(const QSet<QString>& engines);

    // The engine's last run details; empty when it has none.
    QVariantMap previousQueryDetailsForSearchEngine(const ZRSearchEngine& engine) const;
    bool containsResultsForSearchEngine(const ZRSearchEngine& engine) const;
    // True for an engine that has not run yet; else what its last batch said.
    bool canFetchMoreResultsForSearchEngine(const ZRSearchEngine& engine) const;
    // Add (remove) the engine to the shown ones, save unless temporary, reload.
    void showSearchEngineResults(const ZRSearchEngine& engine);
    void hideSearchEngineResults(const ZRSearchEngine& engine);

    // The run details of a finished batch: importance, batch number and size,
    // total, whether more can be fetched, the query and the settings without
    // the parsed query tree.
    static QVariantMap runDetailsForOperation(const ZRSearchEngineOperation& operation);
    // Records the batch's run details under its engine (replacing that
    // engine's previous ones) and the time it finished; marks the collection
    // dirty without saving it.
    void recordFinishedOperation(const ZRSearchEngineOperation& operation);

    // What the engine calls when a batch has finished: records its run details
    // and queues its merge.
    void didFinishSearchOperation(const ZRSearchEngineOperation& operation) override;
    // Queues mergeResultsOfOperation on the merge queue.
    void mergeNewResultsFromSearchOperation(const ZRSearchEngineOperation& operation);
    // Merges one finished batch into the collection inside one transaction:
    // each result is matched against the library and the members, values flow
    // by quality, new results are stored and linked, and every item a result
    // reaches gains its position (and, when asked, query-word) score. A step
    // that fails rolls the whole batch back; answers whether it was committed.
    // Then reloads the visible members.
    bool mergeResultsOfOperation(const ZRSearchEngineOperation& operation);
    bool mergeResultsOfOperation(const ZRSearchEngineOperation& operation, ZRSearchResultsStore& store);
    // The query words of the metadata score, computed once per query.
    QStringList queryWords();

    // Marks the members stale and starts the visibility pass at once.
    void setNeedsReload() override;
    // Queues the visibility pass on the update queue.
    void reloadCollection() override;

protected:
    void awakeFromInsert() override;
    void awakeFromFetch() override;

private:
    // The serial merge and update queues, named after the collection.
    void setup();
    void changeShownEngine(const QString& identifier, bool shown);
    void runVisibilityPass();
    bool mergeResult(const std::shared_ptr<ZRPublication>& result, qint64 position, const ZRSearchEngine& engine,
        const ZRPublicationSet& members, ZRSearchResultsStore& store);
    std::shared_ptr<ZRPublication> existingPublicationForSearchResult(const ZRPublication& result,
        const ZRSearchEngine& engine, const ZRPublicationSet& members, ZRSearchResultsStore& store);
};
