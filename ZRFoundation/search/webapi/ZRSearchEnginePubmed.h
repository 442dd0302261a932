#pragma once

#include "ZRFoundation/search/core/ZRSearchEnginePlugin.h"
#include "ZRFoundation/search/core/ZRSearchEnginePluginOperation.h"

#include "platform/xml/ZRXMLDocument.h"
#include "platform/xml/ZRXMLElement.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <mutex>

// The E-utilities request templates, after the base address (see
// ZRSearchEngineOperationPubmed::baseURL). Their arguments are filled in
// the order given, each an escaped query value.
// esearch: the term.
inline const QString ZREUtils_eSearchBaseURI
    = QStringLiteral("/esearch.fcgi?db=pubmed&retmax=100&usehistory=y&sort=pub+date&tool=com.halvorsek.tomely3&term=%1");
// efetch of a history set: first index, count, query key, WebEnv.
inline const QString ZREUtils_eFetchBaseURI = QStringLiteral(
    "/efetch.fcgi?retmode=xml&db=pubmed&retstart=%1&retmax=%2&query_key=%3&WebEnv=%4&sort=pub+date&tool=com.halvorsek.tomely3");
// efetch by identifiers: the identifiers joined by "&id=".
inline const QString ZREUtils_eFetchByIDBaseURI
    = QStringLiteral("/efetch.fcgi?retmode=xml&db=pubmed&tool=com.halvorsek.tomely3&id=%1");
// elink of a record to its full text: the PMID.
inline const QString ZREUtils_eLinkBaseURI = QStringLiteral("/elink.fcgi?dbfrom=pubmed&id=%1&retmode=ref&cmd=prlinks");
// elink between databases: source database, target database, identifier.
inline const QString ZREUtils_eLinkBaseToFromIDURI = QStringLiteral("/elink.fcgi?dbfrom=%1&db=%2&id=%3");

// The link-out settings of the PubMed engine ("linkout", "otool",
// "holding", "dds"); a null text is a setting that is not set.
struct ZRPubmedLinkOut {
    QString linkout;
    QString otool;
    QString holding;
    QString dds;
};

// PubMed through the NCBI E-utilities: one esearch with the history server
// gives the total, a query key and a WebEnv; efetch then reads the records of
// that history set page by page as XML. The class functions build the
// E-utilities addresses the PubMed fetchers use too.
class ZRSearchEnginePubmed : public ZRSearchEnginePlugin {
public:
    // The engine's settings keys.
    static inline const QString linkoutKey = QStringLiteral("linkout");
    static inline const QString otoolKey = QStringLiteral("otool");
    static inline const QString holdingKey = QStringLiteral("holding");
    static inline const QString ddsKey = QStringLiteral("dds");

    QString className() const override;
    QString name() const override;
    QString pluginOperationClass() const override;
    // Abbreviation = name, identifier ZRRepositoryIDSourcePUBMED, the PubMed
    // web host as web site, quality 90.
    void setupPlugin() override;
    // "batch_size" "30" while unset.
    void registerPrefs() override;
    // The settings view's fields: "batch_size" and the four link-out texts
    // (an unset one shown empty); saving stores each field's text, an empty
    // one removing its setting.
    void restoreConfiguration() override;
    void saveConfiguration() override;

    // The engine's link-out settings.
    ZRPubmedLinkOut linkOutSettings() const;

    // elink between databases (the callers pass "pubmed", "pubmed", a PMID).
    static QUrl eUtilsURLForRelatedItemsFromDatabase(
        const QString& fromDatabase, const QString& toDatabase, const QString& identifier);
    // efetch of the records: one "id=" pair per identifier.
    static QUrl eFetchURLForPubMedItemsWithIdentifiers(const QStringList& identifiers);

protected:
    std::shared_ptr<ZRSearchEnginePluginOperation> newSearchOperation(
        const QString& query, const QVariantMap& settings, const std::weak_ptr<ZROperationObserver>& observer) override;
};

class ZRSearchEngineOperationPubmed : public ZRSearchEnginePluginOperation {
public:
    // The run settings that carry the history set to the next batch.
    static inline const QString queryKeySettingKey = QStringLiteral("querykey");
    static inline const QString webEnvSettingKey = QStringLiteral("webenv");
    // History keys longer than this are no history keys.
    static constexpr qsizetype maximumHistoryKeyLength = 1024;

    ZRSearchEngineOperationPubmed(const QString& query, const QVariantMap& settings,
        const std::weak_ptr<ZRSearchEngineOperationDelegate>& delegate,
        const std::weak_ptr<ZROperationObserver>& observer);

    QString className() const override;

    // --- Addresses (class functions, no state)

    // The E-utilities endpoint: the configured host (key "eutils_host",
    // https unless the value names a scheme) and "/entrez/eutils".
    static QString eUtilsBaseURL();
    QString baseURL() const override;
    // The link-out address of the record: elink with the PMID, then, each only
    // when set and in this order, "&holding=" with the linkout value,
    // "&otool=" with the otool value, "&holding=" with the holding value and
    // "&tool=" with the dds value (the parameters the link-out resolver takes
    // for them).
    static QString elinkURLForPMID(const QString& pmid, const ZRPubmedLinkOut& linkOut);
    QString elinkURLForPMID(const QString& pmid) const;
    // The PubMed Central article page of the PMCID (the NCBI web host).
    static QString pmcURLForPMCID(const QString& pmcid);
    // The short PubMed address of the record (the PubMed web host, "/" + PMID).
    static QString pubmedURLForPMID(const QString& pmid);

    // --- Query translation

    // The engine's "batch_size" when it is a positive number; 30 otherwise
    // (a size typed as 0 or below would otherwise ask for no page or for
    // every record of the total).
    quint64 defaultBatchSize() const override;
    // The same: one efetch page is one batch.
    quint64 defaultPageSize() const override;
    // The translated query (kept as query), every character outside the
    // unreserved ones escaped: the term is one value of the esearch request.
    QString encodedQuery() override;
    // The canonical form with apostrophes kept.
    static QString canonicalizedSearchTerm(const QString& text);
    QString searchTermForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;
    QString fieldCodeForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;

    // --- The run

    // esearch unless the settings resume a history set, then efetch pages
    // until the batch is full, a page adds nothing, or an error.
    void performOperation() override;
    // esearch: total, query key and WebEnv (also written into the settings).
    QVariant fetchInfoForQuery() override;
    // efetch of (first index, count) of the history set, parsed into results.
    void fetchQueryRange(std::pair<quint64, quint64> range) override;
    void parseResultRecords(const QVariant& records) override;
    std::shared_ptr<ZRPublication> parseResultRecord(const QVariant& record) override;
    // The records of an efetch answer, at most `limit` of them.
    QList<std::shared_ptr<ZRPublication>> parseResultRecordsFromEFetchResultsDocument(
        const ZRXMLDocument& document, qsizetype limit);
    // Stores the settings and takes the history keys from them.
    void setSettings(const QVariantMap& settings) override;

    QString querykey() const;
    QString webenv() const;

    // --- The record reader (class functions: the fetchers read records too)

    // One temporary publication per element child of the root, in document
    // order, each consolidated.
    static QList<std::shared_ptr<ZRPublication>> parseResultRecordsFromEFetchResultsDocument(const ZRXMLDocument& document,
        qint64 quality, const QString& repositoryIdentifier, const ZRPubmedLinkOut& linkOut);
    // The record read and consolidated.
    static std::shared_ptr<ZRPublication> parseResultRecord(const ZRXMLElement& record, qint64 quality,
        const QString& repositoryIdentifier, const ZRPubmedLinkOut& linkOut);
    // The record read into a temporary publication, not yet consolidated.
    static std::shared_ptr<ZRPublication> readResultRecord(const ZRXMLElement& record, qint64 quality,
        const QString& repositoryIdentifier, const ZRPubmedLinkOut& linkOut);

private:
    ZRPubmedLinkOut linkOutSettings() const;
    void takeHistoryKeys(const QVariantMap& settings);
    void setHistoryKeys(const QString& querykey, const QString& webenv);
    // Fetches the address; sets the error of a failure.
    std::optional<ZRXMLDocument> fetchEUtilsDocument(const QString& address);

    mutable std::mutex m_historyMutex;
    QString m_querykey;
    QString m_webenv;
    // The number of records the current page may add.
    qsizetype m_pageLimit = -1;
};
