#pragma once

#include "ZRFoundation/fetch/core/ZRDataFetcher.h"
#include "platform/http/ZRHTTPRequest.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <mutex>
#include <optional>

class ZRPublication;

// Configuration of the metadata search (zr::web::configuredValue): its host,
// https unless the configured value names a scheme.
namespace zr::crossref {
inline const QString searchHostKey = QStringLiteral("crossref_search_host");
inline const QString defaultSearchHost = QStringLiteral("search.crossref.org");
} // namespace zr::crossref

inline constexpr qint64 ZRCrossRefSearchMinimumScoreDefault = 60;
// A search answer is a candidate only below this edit distance...
inline constexpr double ZRCrossRefSearchMaximumAllowedEditDistance = 0.03;
// ...and the candidates count only when the best is at most this.
inline constexpr double ZRCrossRefSearchRequiredMinimumEditDistance = 0.01;
// The answers of one search that are read; the service pages far below this.
inline constexpr qsizetype ZRCrossRefSearchMaximumAnswerCount = 2000;

// One query of the CrossRef metadata search. Search mode (request types 1
// and 6) sends the encoded words with GET "/dois?q=" and keeps, all or
// nothing, the answers that come very close to the query; match mode (7)
// POSTs the query's lines as a JSON array to "/links" and keeps one record
// per line with the service's verdict and DOI.
class ZRDataFetcherOperationCrossRefSearch : public ZRDataFetcherOperation {
public:
    static constexpr qint64 errorUnusableAnswer = 1001;
    static constexpr qint64 errorNoAddress = 1002;
    static constexpr qint64 errorNoQuery = 1004;

    ZRDataFetcherOperationCrossRefSearch(std::shared_ptr<ZRManagedObject> object,
                                         const std::shared_ptr<ZRDataFetcher>& fetcher,
                                         const std::weak_ptr<ZROperationDelegate>& delegate,
                                         const std::weak_ptr<ZROperationObserver>& observer);
    // An operation for the query alone, without a library object.
    ZRDataFetcherOperationCrossRefSearch(const QString& query, qint64 requestType,
                                         const std::shared_ptr<ZRDataFetcher>& fetcher,
                                         const std::weak_ptr<ZROperationDelegate>& delegate,
                                         const std::weak_ptr<ZROperationObserver>& observer);

    QString className() const override;
    void performOperation() override;

    // The request of the request type (the search host from configuration);
    // none for other types, or when it cannot be made (the error set).
    std::optional<ZRHTTPRequest> requestForRequestType(qint64 type);
    // Fill records from the answer: the search answers that come close to
    // the query (all or nothing, best first) and the top record, or one
    // record per submitted line.
    void parseSearchResultRecords(const QJsonArray& answers);
    void parseMatchResultRecords(const QJsonObject& answer);
    // The search-mode records of the answers (the first
    // ZRCrossRefSearchMaximumAnswerCount) whose "normalizedScore" is at least
    // the minimum, in order, without their edit distance (JSON null
    // members left out, the resolver's address cut from "doi").
    static QList<QVariantMap> searchRecordsOfAnswers(const QJsonArray& answers, qint64 minimumScore);

    // {500: -500}.
    static QHash<int, qint64> errorCodesForHTTPStatus();
    // The non-empty "doi" values of the records whose "match" is true; none
    // when there are none. `failureReason` receives the "reason" of each
    // record whose "match" is false (so it ends with the last one).
    static std::optional<QSet<QString>> doisFromCrossrefSearchResultRecords(const QList<QVariantMap>& records,
                                                                           QString* failureReason);

    qint64 minimumScore() const;
    void setMinimumScore(qint64 score);
    QList<QVariantMap> records() const;
    std::shared_ptr<ZRPublication> topRecord() const;
    int statusCode() const;

private:
    mutable std::mutex m_searchMutex;
    qint64 m_minimumScore = ZRCrossRefSearchMinimumScoreDefault;
    std::optional<QList<QVariantMap>> m_records;
    std::shared_ptr<ZRPublication> m_topRecord;
    int m_statusCode = 0;
};

// Finds the DOI of an unmatched publication by a metadata search of its title
// words and details (on its own after a change, not again within 30 days for
// the same query), and serves the batch matching in match mode.
class ZRDataFetcherCrossRefSearch : public ZRDataFetcher {
public:
    QString className() const override;
    QString name() const override;
    QString pluginOperationClass() const override;
    bool canRunAutomically() const override { return true; }
    double minimumTimeInterval() const override { return 2592000; }

    // Request type 6 with the encoded words ("&year=" and the year when it has
    // one) of an unmatched publication of quality 89 or less, when it has at
    // least three words and the change list (when given) names one of the
    // bibliographic properties.
    qint64 determineQueryInput(QString& query, const ZRManagedObject& object,
                               const QVariantMap& userInfo) const override;

    // Runs the query of that request type without a library object: on the
    // calling thread within a synchronous run, else on the fetcher's queue.
    // Null for a null query.
    std::shared_ptr<ZRDataFetcherOperationCrossRefSearch> fetchDataForQuery(
        const QString& query, qint64 requestType, const std::shared_ptr<ZRDataFetcherOperationObserver>& observer);

protected:
    void init() override;
    std::shared_ptr<ZRDataFetcherOperation> makeOperation(const std::shared_ptr<ZRManagedObject>& object,
                                                          const std::weak_ptr<ZROperationDelegate>& delegate,
                                                          const std::weak_ptr<ZROperationObserver>& observer) override;
};
