#pragma once

#include "ZRFoundation/search/core/ZRSearchEnginePlugin.h"
#include "ZRFoundation/search/core/ZRSearchEnginePluginOperation.h"

#include "platform/xml/ZRXMLDocument.h"
#include "platform/xml/ZRXMLElement.h"

#include <QHash>
#include <QString>
#include <QUrl>

#include <mutex>

// The scholarly web search, read from its HTML result pages, and its EndNote
// citation export for one publication known by its cluster identifier.
//
// The service host comes from zr::web::scholarSearchHostKey (https unless the
// configured value names its scheme). The engine does not throttle its
// requests. With "use_proxy" on, the finished address (every slot filled) is
// wrapped in the library's proxy template, whose one "%@" is replaced as text.
class ZRSearchEngineGoogleScholar : public ZRSearchEnginePlugin {
public:
    static inline const QString batchSizeKey = QStringLiteral("batch_size");
    static inline const QString useProxyKey = QStringLiteral("use_proxy");
    static inline const QString scopeKey = QStringLiteral("scope");

    QString className() const override;
    QString name() const override;
    QString pluginOperationClass() const override;
    QString pluginMatchOperationClass() const override;
    // 50.
    qint64 matchQuality() const override;
    // Abbreviation "Google S", identifier ZRRepositoryIDSourceGSCHOLAR, the
    // service host as web site, quality 10.
    void setupPlugin() override;
    // "batch_size" "30", "use_proxy" "NO" and "scope" ("2" for a library whose
    // research profile is in law or criminology, else "0") while unset.
    void registerPrefs() override;
    void restoreConfiguration() override;
    void saveConfiguration() override;

protected:
    std::shared_ptr<ZRSearchEnginePluginOperation> newSearchOperation(
        const QString& query, const QVariantMap& settings, const std::weak_ptr<ZROperationObserver>& observer) override;
    std::shared_ptr<ZRSearchEngineMatchOperation> newMatchOperation(const std::shared_ptr<ZRPublication>& publication,
        const QVariantMap& settings, const std::weak_ptr<ZROperationObserver>& observer) override;
};

class ZRSearchEngineOperationGoogleScholar : public ZRSearchEnginePluginOperation {
public:
    ZRSearchEngineOperationGoogleScholar(const QString& query, const QVariantMap& settings,
        const std::weak_ptr<ZRSearchEngineOperationDelegate>& delegate,
        const std::weak_ptr<ZROperationObserver>& observer);

    QString className() const override;

    // The search address with its slots shown as %1 … %4 (page size, offset,
    // scope, query), for the log; searchAddress fills them.
    QString baseURL() const override;
    // The address of one page: "<service>/scholar?hl=en&num=N&start=S&as_sdt=
    // SCOPE%2C5&q=QUERY&oe=UTF-8", each value put in its place as text (a "%"
    // in one never reads as a slot), then wrapped by the proxy when asked.
    QString searchAddress(quint64 pageSize, quint64 start, const QString& scope, const QString& query) const;
    // The "batch_size" setting; 30 when it is not a positive number.
    quint64 defaultPageSize() const override;
    // "&scoring=r" for date order, else the empty text.
    QString sortOrderString() const;

    // The web-safe translation followed by the collected parameters.
    QString encodedQuery() override;
    // "-" for NOT, " OR " for OR, "+" otherwise.
    QString operatorStringForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;
    QString fieldCodeForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;
    // Year, language and journal leaves add parameters and answer "".
    QString searchTermForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;

    // The tidied page (a ZRXMLDocument), the total from the count line.
    QVariant fetchInfoForQuery() override;
    // At most a page of records: a page holding more blocks adds no more.
    void parseResultRecords(const QVariant& records) override;
    QList<std::shared_ptr<ZRPublication>> parseResultRecordsWithQuality(
        const QVariant& records, qint64 assumedQuality, const ParsingCallback& shouldContinue) override;
    std::shared_ptr<ZRPublication> parseResultRecordWithQuality(const QVariant& record, qint64 assumedQuality) override;

    // --- The page parser, for any caller (the related-articles fetchers too)

    // The records of the page's result blocks (elements of class word
    // "gs_r"), in page order. The callback is asked after every block, with
    // its record or none and the block's index; false ends the parse there,
    // without that block's record. Every record is consolidated and carries
    // its cluster identifier. Keeps no state; any thread.
    static QList<std::shared_ptr<ZRPublication>> parseResultRecordsWithQuality(
        const ZRXMLDocument& page, qint64 assumedQuality, const ParsingCallback& shouldContinue);
    // One block's record, consolidated; none for a null element or a block
    // that is no publication (no title, or "User profiles for …").
    static std::shared_ptr<ZRPublication> parseResultRecordWithQuality(const ZRXMLElement& block, qint64 assumedQuality);
    // The block's record before consolidation.
    static std::shared_ptr<ZRPublication> readResultBlock(const ZRXMLElement& block, qint64 assumedQuality);

    // The reporter table: lower-cased abbreviations without full stops to
    // reporter titles, read once from "LegalAbbreviations.plist" in "Data";
    // empty when the resource is missing.
    static const QHash<QString, QString>& legalAbbreviations();
    // The title for the abbreviation (full stops removed, lower-cased); null
    // when unknown.
    static QString reporterForAbbreviation(const QString& abbreviation);

    QString additionalParameters() const;
    void setAdditionalParameters(const QString& parameters);

private:
    mutable std::mutex m_parametersMutex;
    QString m_additionalParameters;
};

class ZRSearchEngineMatchOperationGoogleScholar : public ZRSearchEngineMatchOperation {
public:
    using ZRSearchEngineMatchOperation::ZRSearchEngineMatchOperation;

    QString className() const override;
    // The citation export's address with "%1" for the identifier.
    QString baseURL() const override;
    // The export's address for the identifier (made web-safe), proxied when asked.
    QString citationAddress(const QString& identifier) const;
    void performOperation() override;
    void fetchCitationForPublication();
    // The ID of the service's "GSP" cookie that our own requests to the URL's
    // server received (the shared cookie jar); null when there is none. Only
    // cookie names are logged.
    QString verifyGoogleScholarCookieForURL(const QUrl& url) const;
    // Whether a record was read from the EndNote text and added to results.
    bool parseENWFile(const QString& text);
};

namespace zr::scholar {

// The service's home address ("https://host/" unless configured otherwise).
QUrl serviceRoot();
// A link of a result page as it may be stored: resolved against the service
// root, and null when it leads anywhere but the service itself or an address
// zr::http::isAcceptableRemoteAddress allows ("javascript:", "file:",
// loopback and link-local hosts are refused).
QString storableLink(const QString& href, const QUrl& root);

} // namespace zr::scholar
