#pragma once

#include "ZRFoundation/model/collections/ZRCollection.h"
#include "ZRFoundation/model/collections/ZRSearchEngine.h"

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
class ZRSearchCollection : public ZRCollection {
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
};
