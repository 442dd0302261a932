#pragma once

#include "ZRFoundation/fulltext/ZRSearchIndex.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

class ZRManagedObject;
class ZRPublication;
class ZRSpotlightController;

namespace zr::searchindex {
class Search;
}

// The key of a hit's document URL in its result dictionary.
inline const QString ZRSearchKitQueryResultsURLKey = QStringLiteral("ZRSearchKitQueryResultsURLKey");
// Posted on the main thread with the search controller as object whenever its
// results changed.
inline const QString ZRSearchControllerDidUpdateResultsNotification
    = QStringLiteral("ZRSearchControllerDidUpdateResultsNotification");

// One hit of a query: the document's URL (under ZRSearchKitQueryResultsURLKey)
// and stored properties, and the object the delegate made of it, if any.
struct ZRSearchKitQueryResult {
    QVariantMap properties;
    std::shared_ptr<ZRManagedObject> object;
};

class ZRSearchKitQuery;

// What a query tells whoever runs it. The replacement runs on the query's
// thread, the reports on the main thread.
class ZRSearchKitQueryDelegate {
public:
    virtual ~ZRSearchKitQueryDelegate() = default;
    // The result to keep for a hit, or none to drop it; by default the hit's
    // dictionary as it is.
    virtual std::optional<ZRSearchKitQueryResult> searchKitQueryReplacementObjectForResultObject(
        ZRSearchKitQuery& query, const QVariantMap& resultObject);
    // On the query's thread, before the replacements of one batch of hits:
    // a chance to look up what they name at once. What it answers is kept
    // until the batch's replacements are done; by default nothing.
    virtual std::shared_ptr<void> searchKitQueryWillReplaceResultObjects(
        ZRSearchKitQuery& query, const QList<QVariantMap>& resultObjects);
    virtual void searchKitQueryDidUpdate(ZRSearchKitQuery& query);
    virtual void searchKitQueryDidFinish(ZRSearchKitQuery& query);
};

// One search of one full-text index, run on a thread of the shared pool in
// batches of at most 50 hits, each batch waiting at most a second, holding the
// index locked while it runs. Stopping cancels the search under way, so the
// index is released at once rather than after the batch.
class ZRSearchKitQuery : public std::enable_shared_from_this<ZRSearchKitQuery> {
public:
    static constexpr qsizetype batchSize = 50;
    static constexpr std::chrono::milliseconds batchWait{1000};

    static std::shared_ptr<ZRSearchKitQuery> searchKitQueryWithIndex(
        std::shared_ptr<ZRSearchIndex> index, const QString& queryString);
    ZRSearchKitQuery(std::shared_ptr<ZRSearchIndex> index, QString queryString);
    ~ZRSearchKitQuery();

    const std::shared_ptr<ZRSearchIndex>& searchIndex() const { return m_searchIndex; }
    const QString& queryString() const { return m_queryString; }

    std::shared_ptr<ZRSearchKitQueryDelegate> delegate() const;
    void setDelegate(const std::weak_ptr<ZRSearchKitQueryDelegate>& delegate);

    // Main thread only. Starts the run once; a later call does nothing.
    void startQuery();
    // Off the main thread: starts the run once on the calling thread, which
    // it holds until the run ends; a later call, or startQuery, does nothing.
    // A stop that came before is kept: the run then ends at once.
    void runQueryOnCallingThread();
    // Main thread only. The run ends at once (its search is cancelled).
    void stopQuery();
    // Main thread only: the delegate's update report while the query runs,
    // its finish report once it has finished; the finish is reported once,
    // and batch reports still queued when the run ended add nothing.
    void notifyUpdate();
    // Off the main thread: the run itself, reporting to `delegate`.
    void runQueryInSecondaryThreadWithDelegate(const std::shared_ptr<ZRSearchKitQueryDelegate>& delegate);

    // Whether the run began; a query that never did has no result set.
    bool started() const;
    bool finished() const { return m_finished.load(); }
    bool shouldStop() const { return m_shouldStop.load(); }
    bool expectsMoreResults() const { return !finished(); }
    // The kept hits, each once (objects by uuid, dictionaries by URL), in
    // the order they came.
    QList<ZRSearchKitQueryResult> results() const;
    // Those that came after the first `count`.
    QList<ZRSearchKitQueryResult> resultsAfter(qsizetype count) const;
    // The batches that reached the index's search: a run stopped early asks
    // for fewer.
    int batchCount() const { return m_batchCount.load(); }

private:
    // Marks the run begun and clears what an earlier one left; false when it
    // had begun already. `delegate` is the one it reports to.
    bool beginRun(std::shared_ptr<ZRSearchKitQueryDelegate>& delegate);
    void mergeResults(const QList<ZRSearchKitQueryResult>& kept);

    const std::shared_ptr<ZRSearchIndex> m_searchIndex;
    const QString m_queryString;
    mutable std::mutex m_mutex;
    std::weak_ptr<ZRSearchKitQueryDelegate> m_delegate;
    bool m_started = false;
    QList<ZRSearchKitQueryResult> m_results;
    QSet<QString> m_resultKeys;
    zr::searchindex::Search* m_search = nullptr;
    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_shouldStop{false};
    std::atomic<bool> m_finishReported{false};
    std::atomic<int> m_batchCount{0};
};

// The library search for one typed text: the publication index first, the PDF
// index half a second later and again when the first finishes, hits turned
// into publications and the publication-index hits ranked by where the query
// words stand in their metadata.
class ZRSearchController : public ZRSearchKitQueryDelegate,
                           public std::enable_shared_from_this<ZRSearchController> {
public:
    // The pause between the publication query and the first PDF query.
    static constexpr std::chrono::milliseconds pdfQueryDelay{500};

    // The indexes come from the controller (the process's shared one when
    // none is given).
    static std::shared_ptr<ZRSearchController> searchControllerWithQueryString(
        const QString& queryString, std::shared_ptr<ZRSpotlightController> spotlight = {});
    explicit ZRSearchController(const QString& queryString, std::shared_ptr<ZRSpotlightController> spotlight = {});
    ~ZRSearchController() override;

    // The fixed English stop words the search drops from typed text, made once.
    static const QSet<QString>& quotivaCachedStopWords();

    QString queryString() const;
    void setQueryString(const QString& queryString);
    QStringList queryWords() const;
    // The typed text as a query of the index: operators, parentheses, quotes
    // and asterisks taken out, stop words dropped, every word a prefix term;
    // empty when no word is left.
    QString preparedQueryString() const;

    // Main thread only. Starts once. Without a word left after the stop words
    // nothing is searched: the search is finished at once without results.
    void startQuery();
    // Stops both queries; the controller starts no query afterwards.
    void stopQuery();

    QList<std::shared_ptr<ZRPublication>> allResults() const;
    QList<std::shared_ptr<ZRPublication>> mostRelevantResults() const;
    QList<std::shared_ptr<ZRPublication>> leastRelevantResults() const;
    bool expectsMoreResults() const;

    std::optional<float> storedScoreForPublication(const ZRPublication& publication) const;
    float metadataScoreForPublication(const ZRPublication& publication) const;
    static double ratingWeightForPublication(const ZRPublication& publication);

    std::shared_ptr<ZRSearchKitQuery> pubsQuery() const;
    std::shared_ptr<ZRSearchKitQuery> pdfsQuery() const;
    // The file of the index of that type in the library's Spotlight folder;
    // none for a type of no index. (The search takes its indexes from the
    // full-text controller.)
    static QUrl indexURLForIndexType(qint64 indexType);
    // The PDF queries made so far: the delayed one and the one after the
    // publication query finished, unless the search was stopped before.
    int pdfsQueryCount() const;

    std::optional<ZRSearchKitQueryResult> searchKitQueryReplacementObjectForResultObject(
        ZRSearchKitQuery& query, const QVariantMap& resultObject) override;
    // The publications of a batch of publication-index hits, read in one
    // statement, so that each hit's look-up finds its publication loaded.
    std::shared_ptr<void> searchKitQueryWillReplaceResultObjects(
        ZRSearchKitQuery& query, const QList<QVariantMap>& resultObjects) override;
    void searchKitQueryDidUpdate(ZRSearchKitQuery& query) override;
    void searchKitQueryDidFinish(ZRSearchKitQuery& query) override;

    // The indexes opened, then the publication query run on this same pool
    // thread (no round trip through the main thread before the first batch),
    // the first PDF query due half a second after the start.
    void startQueryInSecondaryThread();
    // The publication query made and its start queued on the main thread.
    void startPubsQuery();
    void startPDFsQuery();

private:
    // The publications of one query's hits in their order, kept between
    // calls and brought up to date with the hits that came since: a list
    // read at every batch of a long search is not sorted again each time.
    struct RankedResults {
        struct Entry {
            std::shared_ptr<ZRPublication> publication;
            float score = 0;
            QString title;
        };
        std::shared_ptr<ZRSearchKitQuery> query;
        qsizetype consumed = 0;
        QList<Entry> entries;
        // The publications of `entries`, made again only when hits came.
        QList<std::shared_ptr<ZRPublication>> publications;
        QSet<QString> uuids;
    };
    QList<std::shared_ptr<ZRPublication>> rankedResults(
        const std::shared_ptr<ZRSearchKitQuery>& query, RankedResults& cache, bool byScore) const;

    // The publication query made and kept, unless the search was stopped.
    std::shared_ptr<ZRSearchKitQuery> makePubsQuery();
    void startQueryInMainThread(const std::shared_ptr<ZRSearchKitQuery>& query);
    void stopSearchKitQuery(const std::shared_ptr<ZRSearchKitQuery>& query);
    void postDidUpdateResultsNotification();
    std::shared_ptr<ZRSpotlightController> spotlight() const;

    mutable std::mutex m_mutex;
    QString m_queryString;
    QStringList m_queryWords;
    std::shared_ptr<ZRSpotlightController> m_spotlight;
    std::shared_ptr<ZRSearchKitQuery> m_pubsQuery;
    std::shared_ptr<ZRSearchKitQuery> m_pdfsQuery;
    bool m_started = false;
    bool m_stopped = false;
    bool m_nothingToSearch = false;
    int m_pdfsQueryCount = 0;
    // Publication → score; the publications are kept while the search lives.
    QHash<const ZRPublication*, std::pair<std::shared_ptr<ZRPublication>, float>> m_metadataScores;
    // The ordered lists of the two queries, under their own lock.
    mutable std::mutex m_rankingMutex;
    mutable RankedResults m_mostRelevant;
    mutable RankedResults m_leastRelevant;
};
