#pragma once

#include "ZRFoundation/fetch/core/ZRDataFetcher.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPair>

#include <atomic>
#include <memory>
#include <mutex>

class ZRBibliometricRecordAltMetrics;

// Configuration of the metrics services: their hosts (https unless a value
// names its scheme), the Altmetric API key and the Bookmetrix account's token
// (from the secret store, zr::web::configuredSecret) and contact address.
namespace zr::metrics {
inline const QString altmetricAPIHostKey = QStringLiteral("altmetric_api_host");
inline const QString altmetricWebHostKey = QStringLiteral("altmetric_web_host");
inline const QString bookmetrixAPIHostKey = QStringLiteral("bookmetrix_api_host");
inline const QString altmetricAPIKeySecret = QStringLiteral("altmetric_api_key");
inline const QString bookmetrixTokenSecret = QStringLiteral("bookmetrix_user_token");
inline const QString bookmetrixContactKey = QStringLiteral("bookmetrix_user_email");
} // namespace zr::metrics

// One request for the attention metrics of a publication, or of a bare
// identifier. The answer becomes a bibliometric record that is handed out in
// the Altmetric success notification; every cancelled run posts exactly one
// failure notification with an empty {"score": 0} record. The record's
// dictionary (nulls as empty texts) is what the fetch event caches for a day,
// and a current cached answer is read instead of asking the service.
class ZRDataFetcherOperationAltmetrics : public ZRDataFetcherOperation {
public:
    static constexpr qint64 errorUnusableAnswer = 1001;
    static constexpr qint64 errorNoURL = 1002;
    static constexpr qint64 errorNoQuery = 1004;
    static constexpr qint64 errorNoCachedRecord = -504;

    using ZRDataFetcherOperation::ZRDataFetcherOperation;
    // An operation for an identifier alone: the query the request type takes
    // from it (1 its first DOI, 2 and 5 digits only, 3 its arXiv identifier
    // without version, 4 and 11 as it is; none for other types).
    ZRDataFetcherOperationAltmetrics(const QString& identifier, qint64 requestType,
                                     const std::shared_ptr<ZRDataFetcher>& fetcher,
                                     const std::weak_ptr<ZROperationDelegate>& delegate,
                                     const std::weak_ptr<ZROperationObserver>& observer);

    QString className() const override;
    void performOperation() override;
    // The family's cancel, then the failure notification (once).
    void cancel() override;

    // 0 the short record, 1 the full one; 1 by default.
    qint64 responseType() const { return m_responseType; }
    void setResponseType(qint64 type) { m_responseType = type; }
    // The sections of the full record: 0 the score, counts and citation, 1
    // these and images, quotes, score details and posts; 1 by default.
    qint64 responseDepth() const { return m_responseDepth; }
    void setResponseDepth(qint64 depth) { m_responseDepth = depth; }

    std::shared_ptr<ZRBibliometricRecordAltMetrics> bibliometricRecord() const;
    // The escaped path of the last address built.
    QString identifierURLPathComponent() const;

    // The address of the request of that type; empty without a query or for a
    // type the service does not take. The query enters as escaped path
    // segments, so nothing in it changes the request.
    virtual QString altmetricURLForRequestWithType(qint64 requestType);

    // 403 → 1006, 420 → 1007, 502 → -404.
    static const QHash<int, qint64>& errorCodesForHTTPStatus();
    // The text of an identifier as a query of the request type; see the
    // identifier constructor.
    static QString queryForIdentifier(const QString& identifier, qint64 requestType);

protected:
    // The service root ("…/v1/"), whether the key goes into the address, and
    // the request's own headers.
    virtual QString baseURL() const;
    virtual bool URLIncludesAPIKey() const { return true; }
    virtual QList<QPair<QByteArray, QByteArray>> headerValuesForRequest() const { return {}; }
    // The record of an answer (or of a cached dictionary).
    virtual std::shared_ptr<ZRBibliometricRecordAltMetrics> bibliometricRecordForQueryResponse(
        const QJsonObject& response, ZRError* error) const;
    void setIdentifierURLPathComponent(const QString& component);

private:
    void postNotificationForBibliometricRecord(const std::shared_ptr<ZRBibliometricRecordAltMetrics>& record);
    void recordPDFLink(const QJsonObject& response);

    std::atomic<qint64> m_responseType = 1;
    std::atomic<qint64> m_responseDepth = 1;
    std::atomic<bool> m_failurePosted = false;
    mutable std::mutex m_recordMutex;
    std::shared_ptr<ZRBibliometricRecordAltMetrics> m_record;
    QString m_identifierURLPathComponent;
};

// The book-metrics service: "/books/" and the DOI or ISBN, the account's
// headers, the record of the answer's "book" entry; everything else is the
// Altmetric operation's.
class ZRDataFetcherOperationBookmetrix : public ZRDataFetcherOperationAltmetrics {
public:
    using ZRDataFetcherOperationAltmetrics::ZRDataFetcherOperationAltmetrics;
    QString className() const override;
    QString altmetricURLForRequestWithType(qint64 requestType) override;

protected:
    QString baseURL() const override;
    bool URLIncludesAPIKey() const override { return false; }
    QList<QPair<QByteArray, QByteArray>> headerValuesForRequest() const override;
    std::shared_ptr<ZRBibliometricRecordAltMetrics> bibliometricRecordForQueryResponse(
        const QJsonObject& response, ZRError* error) const override;
};

// The attention metrics of a publication by DOI, PMID, arXiv, NASA ADS or
// Altmetric identifier. Not automatic: the host application asks for it and
// listens to the Altmetric notifications. Answers are cached for a day.
class ZRDataFetcherAltmetrics : public ZRDataFetcher {
public:
    QString className() const override;
    QString name() const override;
    QString pluginOperationClass() const override;
    bool cachesResults() const override { return true; }
    double minimumTimeInterval() const override { return 86400; }
    bool shouldHandleSearchResults() const override { return true; }
    bool shouldHandleTomelyOnlineObjects() const override { return true; }

    // A publication's DOI (1), else its PubMed (2), arXiv without version
    // (3), NASA ADS (4) or Altmetric (5) identifier; none for other objects.
    qint64 determineQueryInput(QString& query, const ZRManagedObject& object,
                               const QVariantMap& userInfo) const override;

    // Starts a run for the identifier alone; none for an empty identifier.
    std::shared_ptr<ZRDataFetcherOperationAltmetrics> fetchDataForIdentifier(
        const QString& identifier, qint64 requestType, const std::shared_ptr<ZRDataFetcherOperationObserver>& observer);

protected:
    void init() override;
    std::shared_ptr<ZRDataFetcherOperation> makeOperation(const std::shared_ptr<ZRManagedObject>& object,
                                                          const std::weak_ptr<ZROperationDelegate>& delegate,
                                                          const std::weak_ptr<ZROperationObserver>& observer) override;
    virtual std::shared_ptr<ZRDataFetcherOperationAltmetrics> makeIdentifierOperation(const QString& identifier,
                                                                                     qint64 requestType);
};

// The metrics of a book by DOI (1) or ISBN (11).
class ZRDataFetcherBookmetrix : public ZRDataFetcherAltmetrics {
public:
    QString className() const override;
    QString name() const override;
    QString pluginOperationClass() const override;
    qint64 determineQueryInput(QString& query, const ZRManagedObject& object,
                               const QVariantMap& userInfo) const override;

protected:
    void init() override;
    std::shared_ptr<ZRDataFetcherOperation> makeOperation(const std::shared_ptr<ZRManagedObject>& object,
                                                          const std::weak_ptr<ZROperationDelegate>& delegate,
                                                          const std::weak_ptr<ZROperationObserver>& observer) override;
    std::shared_ptr<ZRDataFetcherOperationAltmetrics> makeIdentifierOperation(const QString& identifier,
                                                                             qint64 requestType) override;
};
