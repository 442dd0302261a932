#pragma once

#include "ZRFoundation/search/core/ZRSearchEnginePlugin.h"
#include "ZRFoundation/search/core/ZRSearchEnginePluginOperation.h"
#include "ZRFoundation/search/elsevier/ZRElsevierAPIClient.h"

#include "platform/xml/ZRXMLNode.h"

#include <QString>

#include <memory>
#include <mutex>

// The Scopus and ScienceDirect engines: twins over the publisher's search API.
// Each engine owns one API client for its whole life (made with the complete
// view) and answers its quality from it, so records read after the client's
// fall-back to the standard view carry 50. Each batch is one request through
// the client; the answer's entries are read by the API's record reader.
//
// The engines' operations reach the client through their delegate, the
// engine's face, as a ZRSearchEngineOperationWithAPIClientDelegate.
class ZRElsevierSearchEngine : public ZRSearchEnginePlugin {
public:
    static inline const QString batchSizeKey = QStringLiteral("batch_size");
    static inline const QString useProxyKey = QStringLiteral("use_proxy");

    // The client's response quality.
    qint64 quality() const override;
    // "batch_size" (the client's default page size as text) and "use_proxy"
    // "NO", each while unset.
    void registerPrefs() override;
    void restoreConfiguration() override;
    void saveConfiguration() override;
    // "batch_size" goes into the settings view's field first, then is stored.
    void setPreference(const QVariant& value, const QString& key) override;

    std::shared_ptr<ZRElsevierAPIClient> apiClient() const;
    void setApiClient(std::shared_ptr<ZRElsevierAPIClient> client);
    // The client, as the operations' delegate answers it.
    std::shared_ptr<ZRSearchEngineAPIClientProtocol> searchAPIClient() const override;
    // The delegate the engine's operations are made with, seen with its client.
    std::shared_ptr<ZRSearchEngineOperationWithAPIClientDelegate> apiClientDelegate();

protected:
    explicit ZRElsevierSearchEngine(std::shared_ptr<ZRElsevierAPIClient> client);

private:
    mutable std::mutex m_clientMutex;
    std::shared_ptr<ZRElsevierAPIClient> m_apiClient;
};

class ZRSearchEngineScopus : public ZRElsevierSearchEngine {
public:
    ZRSearchEngineScopus();
    QString className() const override;
    QString name() const override;
    QString pluginOperationClass() const override;
    // Abbreviation = name, identifier ZRRepositoryIDSourceSCOPUS, the Scopus
    // web host as web site, quality 90 (answered from the client).
    void setupPlugin() override;

protected:
    std::shared_ptr<ZRSearchEnginePluginOperation> newSearchOperation(
        const QString& query, const QVariantMap& settings, const std::weak_ptr<ZROperationObserver>& observer) override;
};

class ZRSearchEngineScienceDirect : public ZRElsevierSearchEngine {
public:
    ZRSearchEngineScienceDirect();
    QString className() const override;
    QString name() const override;
    QString pluginOperationClass() const override;
    void setupPlugin() override;

protected:
    std::shared_ptr<ZRSearchEnginePluginOperation> newSearchOperation(
        const QString& query, const QVariantMap& settings, const std::weak_ptr<ZROperationObserver>& observer) override;
};

// What the two operations share: the query text with the sort parameter in
// the "query" slot, year terms, the single request through the client and
// the walk over the answer's entries.
class ZRElsevierSearchOperation : public ZRSearchEnginePluginOperation {
public:
    ZRElsevierSearchOperation(const QString& query, const QVariantMap& settings,
        const std::weak_ptr<ZRSearchEngineOperationDelegate>& delegate,
        const std::weak_ptr<ZROperationObserver>& observer);

    // The client's template, through the proxy when "use_proxy" is on; only
    // logged by the base.
    QString baseURL() const override;
    // The integer value of "batch_size" (0 when it is no number: the client
    // then asks for its default).
    quint64 defaultPageSize() const override;
    // The translated query (stored as the query) in web-query form, then the
    // sort parameter.
    QString encodedQuery() override;
    // Year terms, author names in standard form, the members' own leaves,
    // other values in canonical form unless they hold pattern characters;
    // wrapped as "FIELD(value)" when the field has a name.
    QString searchTermForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;
    // " AND ", " OR ", " AND NOT "; nothing for another operator.
    QString operatorStringForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;
    // "&sort=relevancy" for relevance order, nothing for date order.
    QString sortOrderString() const;
    // One page through the engine's client, the total read from the answer.
    QVariant fetchInfoForQuery() override;
    // Every entry in document order, each read with the assumed quality; the
    // callback is asked after each with its record (possibly none) and index.
    QList<std::shared_ptr<ZRPublication>> parseResultRecordsWithQuality(
        const QVariant& records, qint64 assumedQuality, const ParsingCallback& shouldContinue) override;

    QString additionalParameters() const;
    std::shared_ptr<ZRSearchEngineOperationWithAPIClientDelegate> searchOperationWithAPIClientDelegate() const;
    void setSearchOperationWithAPIClientDelegate(const std::weak_ptr<ZRSearchEngineOperationWithAPIClientDelegate>& delegate);

protected:
    // The service's name in messages ("Scopus", "ScienceDirect").
    virtual QString serviceName() const = 0;
    // The date field of year terms ("PUBYEAR", "PUB-DATE").
    virtual QString yearFieldName() const = 0;
    // Whether a page size the client lowered is stored as "batch_size".
    virtual bool writesBackPageSize() const = 0;
    virtual QString clientBaseURL(const QString& proxyTemplate) const = 0;
    // The member's own leaf for the term: a finished leaf, or null to have
    // the value (which it may change) wrapped in the term's field; `handled`
    // keeps the value from being put into canonical form.
    virtual QString specialLeafForTerm(const std::shared_ptr<ZRQueryTerm>& term, QString& value, bool& handled) = 0;
    // "DOI", "ISBN" or "ISSN" when the value is wholly one; null otherwise.
    static QString identifierFieldName(const QString& value);

    // The year leaf of YR, PY and CY terms: a range as "F > a AND F < b"
    // (an open range ends at the current year), one year as "F = y", else
    // empty. Null for other terms.
    QString yearTermForTerm(const std::shared_ptr<ZRQueryTerm>& term) const;
    // The library's proxy template when "use_proxy" is on, else null.
    QString proxyTemplate() const;
    static bool isYearCode(const QString& code);
    static bool isAuthorCode(const QString& code);

private:
    mutable std::mutex m_elsevierMutex;
    QString m_additionalParameters;
};

class ZRSearchEngineOperationScopus : public ZRElsevierSearchOperation {
public:
    using ZRElsevierSearchOperation::ZRElsevierSearchOperation;

    QString className() const override;
    QString fieldCodeForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;
    std::shared_ptr<ZRPublication> parseResultRecordWithQuality(const QVariant& record, qint64 assumedQuality) override;

protected:
    QString serviceName() const override;
    QString yearFieldName() const override;
    bool writesBackPageSize() const override;
    QString clientBaseURL(const QString& proxyTemplate) const override;
    QString specialLeafForTerm(const std::shared_ptr<ZRQueryTerm>& term, QString& value, bool& handled) override;
};

class ZRSearchEngineOperationScienceDirect : public ZRElsevierSearchOperation {
public:
    using ZRElsevierSearchOperation::ZRElsevierSearchOperation;

    QString className() const override;
    QString fieldCodeForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;
    std::shared_ptr<ZRPublication> parseResultRecordWithQuality(const QVariant& record, qint64 assumedQuality) override;

protected:
    QString serviceName() const override;
    QString yearFieldName() const override;
    bool writesBackPageSize() const override;
    QString clientBaseURL(const QString& proxyTemplate) const override;
    QString specialLeafForTerm(const std::shared_ptr<ZRQueryTerm>& term, QString& value, bool& handled) override;
};
