#pragma once

#include "ZRFoundation/plugins/ZRPluginOperation.h"
#include "ZRFoundation/storage/operations/ZROperationDelegate.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>

class ZRPublication;
class ZRQueryTerm;

// The value of the run setting "sort_order" that asks for date order.
inline const QString ZRSearchEngineSettingSortOrderKey = QStringLiteral("sort_order");
inline const QString ZRSearchEngineSortOrderPublicationDate = QStringLiteral("publication_date");

class ZRSearchEnginePluginOperation;

// What a search operation asks of the engine that runs it.
class ZRSearchEngineOperationDelegate : public ZROperationDelegate {
public:
    // Null when the engine has no such preference.
    virtual QVariant preferenceForKey(const QString& key) const = 0;
    virtual void setPreference(const QVariant& value, const QString& key) = 0;
    // 0 to 100: the quality the engine's records are assumed to have.
    virtual qint64 quality() const = 0;
    virtual QString identifier() const = 0;
    // Told each time an operation registers a warning, repeated or not.
    virtual void operationDidGenerateWarning(const std::shared_ptr<ZRSearchEnginePluginOperation>& operation)
    {
        static_cast<void>(operation);
    }
};

// The client object of an engine whose requests go through a web API.
class ZRSearchEngineAPIClientProtocol {
public:
    virtual ~ZRSearchEngineAPIClientProtocol() = default;
    virtual qint64 responseQuality() const = 0;
};

// An engine whose requests go through a separate web-API client.
class ZRSearchEngineOperationWithAPIClientDelegate : public ZRSearchEngineOperationDelegate {
public:
    virtual std::shared_ptr<ZRSearchEngineAPIClientProtocol> apiClient() const = 0;
};

// One query, or one further batch of a query, on one engine. It holds the
// paging state of the batch, translates the parsed query tree into the
// service's query text through overridable steps, collects warnings about
// what the service cannot search, and runs a fixed template: parse the query,
// fetch from the service, parse the answered records.
//
// Members supply the service's steps; many call the translation and paging
// operations of this base directly, so their behaviour is fixed here.
class ZRSearchEnginePluginOperation : public ZRPluginOperation {
public:
    // Answers whether parsing may go on after the record with this index.
    using ParsingCallback = std::function<bool(const std::shared_ptr<ZRPublication>& record, qint64 index)>;

    // The caller's settings go through setSettings (a parsed query among them
    // is adopted); batchSize is the engine's "batch_size" preference.
    ZRSearchEnginePluginOperation(const QString& query, const QVariantMap& settings,
        const std::weak_ptr<ZRSearchEngineOperationDelegate>& delegate,
        const std::weak_ptr<ZROperationObserver>& observer);

    QString className() const override;

    // --- Paging

    // The engine's "batch_size" preference; 30 without one.
    virtual quint64 defaultBatchSize() const;
    // The number of records one request asks for.
    virtual quint64 defaultPageSize() const;
    // batchNum * batchSize: the index of this batch's first record.
    quint64 offset() const;
    // (offset, batchSize).
    std::pair<quint64, quint64> currentBatch() const;
    quint64 resultCount() const;
    // Always while the total is unknown; then while the records of this and
    // the earlier batches are fewer than the total.
    bool canFetchMoreResults() const;
    // The records of the total still to come after this batch's results; 0
    // once they reach the total, the largest value while the total is unknown.
    quint64 totalItemsToRetrieve() const;
    // The smaller of what this batch still asks for and totalItemsToRetrieve.
    quint64 itemsToRetrieve() const;
    // 1 for date order, 0 for the service's relevance order.
    int sortOrder() const;

    // --- The run

    void performOperation() override;
    // Parses the query text, unless a parsed query is already there.
    void parseQuery();
    // The service's URL; empty here.
    virtual QString baseURL() const;
    // Translates the parsed query, stores the text as query and answers it
    // with URL escapes (reserved characters "&", "=", "?", "/" kept).
    virtual QString encodedQuery();
    virtual QString encodedQueryForTerm(const std::shared_ptr<ZRQueryTerm>& term);
    // " NOT ", " OR ", " AND ".
    virtual QString operatorStringForTerm(const std::shared_ptr<ZRQueryTerm>& term);
    // The text of one operand: author codes in standard name form, other
    // words in canonical form with their letter case kept.
    virtual QString searchTermForTerm(const std::shared_ptr<ZRQueryTerm>& term);
    // A quoted text unchanged; otherwise one person's name in standard form.
    virtual QString authorTermForString(const QString& text);
    // The service's field name for the term's code; "" here.
    virtual QString fieldCodeForTerm(const std::shared_ptr<ZRQueryTerm>& term);
    // The text of the term's left operand: a word as it stands, a bracketed
    // sub-query as its description; null without a term.
    static QString leftOperandText(const std::shared_ptr<ZRQueryTerm>& term);
    // Members: the first request; sets totalResultCount when the answer
    // tells it; answers the raw records, or null.
    virtual QVariant fetchInfoForQuery();
    // Paging members: fetch and parse the records of the range.
    virtual void fetchQueryRange(std::pair<quint64, quint64> range);
    // Appends what the member's record parser answers to results.
    virtual void parseResultRecords(const QVariant& records);
    // Logs the record and answers none.
    virtual std::shared_ptr<ZRPublication> parseResultRecord(const QVariant& record);
    // Members: each record gets the assumed quality; parsing stops at the
    // first false of the callback, whose record is left out.
    virtual QList<std::shared_ptr<ZRPublication>> parseResultRecordsWithQuality(
        const QVariant& records, qint64 assumedQuality, const ParsingCallback& shouldContinue);
    virtual std::shared_ptr<ZRPublication> parseResultRecordWithQuality(const QVariant& record, qint64 assumedQuality);

    // --- Warnings and progress

    // Kept once; the delegate is told every time.
    void registerWarning(const QString& text);
    void registerWarningForFieldCode(const std::shared_ptr<ZRQueryTerm>& term);
    void registerAuthorWarningForFieldCode(const std::shared_ptr<ZRQueryTerm>& term);
    // Tells the delegate didUpdateOperation.
    void reportIntermediateResults();

    // --- Properties

    QString query() const;
    void setQuery(const QString& query);
    std::shared_ptr<ZRQueryTerm> parsedQuery() const;
    void setParsedQuery(std::shared_ptr<ZRQueryTerm> term);
    qint64 batchSize() const;
    void setBatchSize(qint64 size);
    qint64 batchNum() const;
    void setBatchNum(qint64 number);
    QList<std::shared_ptr<ZRPublication>> results() const;
    void setResults(const QList<std::shared_ptr<ZRPublication>>& results);
    void appendResults(const QList<std::shared_ptr<ZRPublication>>& results);
    qint64 totalResultCount() const;
    void setTotalResultCount(qint64 count);
    QVariantMap settings() const;
    // Stores the settings and adopts their parsed query (none without one).
    virtual void setSettings(const QVariantMap& settings);
    std::shared_ptr<ZRSearchEngineOperationDelegate> searchOperationDelegate() const;
    void setSearchOperationDelegate(const std::weak_ptr<ZRSearchEngineOperationDelegate>& delegate);

protected:
    // For the match operation: no query, batch size and number 0.
    struct MatchTag { };
    ZRSearchEnginePluginOperation(MatchTag, const QVariantMap& settings,
        const std::weak_ptr<ZRSearchEngineOperationDelegate>& delegate,
        const std::weak_ptr<ZROperationObserver>& observer);

private:
    mutable std::mutex m_searchMutex;
    QString m_query;
    std::shared_ptr<ZRQueryTerm> m_parsedQuery;
    qint64 m_batchSize = 0;
    qint64 m_batchNum = 0;
    QVariantMap m_settings;
    QList<std::shared_ptr<ZRPublication>> m_results;
    qint64 m_totalResultCount = -1;
    std::weak_ptr<ZRSearchEngineOperationDelegate> m_searchDelegate;
};

// Looks for one library publication at a service; the member's match
// operation puts the publication found first in results.
class ZRSearchEngineMatchOperation : public ZRSearchEnginePluginOperation {
public:
    ZRSearchEngineMatchOperation(std::shared_ptr<ZRPublication> publication, const QVariantMap& settings,
        const std::weak_ptr<ZRSearchEngineOperationDelegate>& delegate,
        const std::weak_ptr<ZROperationObserver>& observer);

    QString className() const override;
    // Nothing here.
    void performOperation() override;

    std::shared_ptr<ZRPublication> publication() const;
    void setPublication(std::shared_ptr<ZRPublication> publication);
    // The first result; none without results.
    std::shared_ptr<ZRPublication> matchedPublication() const;
    // The publication's identifier at the engine's source.
    QString matchedRepositoryID() const;

private:
    mutable std::mutex m_matchMutex;
    std::shared_ptr<ZRPublication> m_publication;
};
