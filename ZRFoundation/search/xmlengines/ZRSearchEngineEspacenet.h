#pragma once

#include "ZRFoundation/search/core/ZRSearchEnginePlugin.h"
#include "ZRFoundation/search/core/ZRSearchEnginePluginOperation.h"

#include "platform/xml/ZRXMLElement.h"

#include <QString>
#include <QVariantMap>

#include <mutex>
#include <optional>

class ZRPublication;

// The configuration keys of the patent office's published-data service and
// of its public patent pages (the web site, and the pages records link to).
inline const QString ZREspacenetServiceHostKey = QStringLiteral("ops_host");
inline const QString ZREspacenetWebHostKey = QStringLiteral("espacenet_host");

// The European patent literature through the office's published-data REST
// service, which answers in exchange-document XML: one request per batch,
// the batch's range in the "Range" header.
class ZRSearchEngineEspacenet : public ZRSearchEnginePlugin {
public:
    QString className() const override;
    QString name() const override;
    QString pluginOperationClass() const override;
    // Abbreviation = name, identifier ZRRepositoryIDSourceESPACENET, the
    // patent pages' host as web site, quality 90.
    void setupPlugin() override;
    // "batch_size" "30" while unset.
    void registerPrefs() override;
    void restoreConfiguration() override;
    void saveConfiguration() override;

protected:
    std::shared_ptr<ZRSearchEnginePluginOperation> newSearchOperation(
        const QString& query, const QVariantMap& settings, const std::weak_ptr<ZROperationObserver>& observer) override;
};

class ZRSearchEngineOperationEspacenet : public ZRSearchEnginePluginOperation {
public:
    ZRSearchEngineOperationEspacenet(const QString& query, const QVariantMap& settings,
        const std::weak_ptr<ZRSearchEngineOperationDelegate>& delegate,
        const std::weak_ptr<ZROperationObserver>& observer);

    QString className() const override;

    // The service host ("https" unless configured otherwise) and
    // "/3.1/rest-services/published-data/search/abstract,biblio?q=%1".
    QString baseURL() const override;
    // The engine's "batch_size" when positive, else 30.
    quint64 defaultPageSize() const override;

    // The translated query in its web form with every "+" written "%2B".
    QString encodedQuery() override;
    QString searchTermForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;
    QString fieldCodeForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;
    // The "Range" header of this batch: offset + 1 to offset + page size + 1.
    QString rangeHeader() const;

    // The answer document, the total from the search's "total-result-count";
    // null with -503 when no answer came, 1001 when it is no XML, 1004 when
    // the service refused the query (a "fault" document).
    QVariant fetchInfoForQuery() override;
    // The exchange documents in document order.
    void parseResultRecords(const QVariant& records) override;
    std::shared_ptr<ZRPublication> parseResultRecord(const QVariant& record) override;
    // The exchange document read into a temporary patent, not yet consolidated.
    std::shared_ptr<ZRPublication> readExchangeDocument(const ZRXMLElement& document, qint64 quality);

    // The office's name for the country code (any letter case); null when
    // the table lacks it. The table is read once per operation.
    QString patentOfficeForCountryCode(const QString& code);

private:
    std::mutex m_officeMutex;
    std::optional<QVariantMap> m_patentOfficeCountryCodes;
};
