#pragma once

#include "ZRFoundation/search/core/ZRSearchEnginePlugin.h"
#include "ZRFoundation/search/core/ZRSearchEnginePluginOperation.h"

#include "platform/xml/ZRXMLDocument.h"
#include "platform/xml/ZRXMLElement.h"

#include <QString>

// The engineering library through its XML search gateway: the query in the
// gateway's field syntax ("Field Name":value), the year range and the sort
// order as parameters of their own, one request per batch.
class ZRSearchEngineIEEExplore : public ZRSearchEnginePlugin {
public:
    static inline const QString useProxyKey = QStringLiteral("use_proxy");

    QString className() const override;
    QString name() const override;
    QString pluginOperationClass() const override;
    // Abbreviation "IEEE", identifier ZRRepositoryIDSourceIEEE, the web host
    // as web site, quality 50.
    void setupPlugin() override;
    // "batch_size" "30" and "use_proxy" "NO" while unset.
    void registerPrefs() override;
    void restoreConfiguration() override;
    void saveConfiguration() override;

protected:
    std::shared_ptr<ZRSearchEnginePluginOperation> newSearchOperation(
        const QString& query, const QVariantMap& settings, const std::weak_ptr<ZROperationObserver>& observer) override;
};

class ZRSearchEngineOperationIEEExplore : public ZRSearchEnginePluginOperation {
public:
    ZRSearchEngineOperationIEEExplore(const QString& query, const QVariantMap& settings,
        const std::weak_ptr<ZRSearchEngineOperationDelegate>& delegate,
        const std::weak_ptr<ZROperationObserver>& observer);

    QString className() const override;

    // The gateway template ("querytext", "hc", "rs" as %1 … %3) on the
    // configured web host, https unless configured otherwise.
    QString baseURL() const override;
    // The engine's "batch_size" when positive, else 30.
    quint64 defaultPageSize() const override;
    // "&sortfield=py&sortorder=desc" for date order, else empty.
    QString sortOrderString() const;

    // "querytext" as one escaped value (the translated query in brackets, or
    // nothing) followed by the collected year parameters.
    QString encodedQuery() override;
    QString searchTermForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;
    // "Surname, I N" with spaced initials; a quoted value as it stands.
    QString authorTermForString(const QString& text) override;
    QString fieldCodeForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;

    // The finished request address, through the library's proxy when the
    // engine's "use_proxy" is on.
    QString requestAddress();
    // The XML answer; the total from "//totalfound".
    QVariant fetchInfoForQuery() override;
    void parseResultRecords(const QVariant& records) override;
    std::shared_ptr<ZRPublication> parseResultRecord(const QVariant& record) override;
    QList<std::shared_ptr<ZRPublication>> parseResultRecordsWithQuality(
        const QVariant& records, qint64 assumedQuality, const ParsingCallback& shouldContinue) override;
    std::shared_ptr<ZRPublication> parseResultRecordWithQuality(const QVariant& record, qint64 assumedQuality) override;
    // One document element read into a temporary publication, not yet
    // consolidated.
    static std::shared_ptr<ZRPublication> readRecord(const ZRXMLElement& record, qint64 quality);

private:
    QString m_additionalParameters;
};
