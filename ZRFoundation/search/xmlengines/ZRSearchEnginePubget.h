#pragma once

#include "ZRFoundation/search/core/ZRSearchEnginePlugin.h"
#include "ZRFoundation/search/core/ZRSearchEnginePluginOperation.h"

#include "platform/xml/ZRXMLElement.h"

#include <QString>

// The configuration key of the Pubget service's host.
inline const QString ZRPubgetHostKey = QStringLiteral("pubget_host");

// The Pubget service through its public search interface, which answers in
// XML: one request per run gives the total and the records. The request
// carries a record count and no start, so every batch receives the first
// page of hits.
class ZRSearchEnginePubget : public ZRSearchEnginePlugin {
public:
    static inline const QString useProxyKey = QStringLiteral("use_proxy");

    QString className() const override;
    QString name() const override;
    QString pluginOperationClass() const override;
    // Abbreviation = name, identifier ZRRepositoryIDSourcePUBGET, the service
    // host as web site, quality 90.
    void setupPlugin() override;
    // "batch_size" "30" and "use_proxy" "NO" while unset.
    void registerPrefs() override;
    void restoreConfiguration() override;
    void saveConfiguration() override;

protected:
    std::shared_ptr<ZRSearchEnginePluginOperation> newSearchOperation(
        const QString& query, const QVariantMap& settings, const std::weak_ptr<ZROperationObserver>& observer) override;
};

class ZRSearchEngineOperationPubget : public ZRSearchEnginePluginOperation {
public:
    ZRSearchEngineOperationPubget(const QString& query, const QVariantMap& settings,
        const std::weak_ptr<ZRSearchEngineOperationDelegate>& delegate,
        const std::weak_ptr<ZROperationObserver>& observer);

    QString className() const override;

    // The service host ("https" unless configured otherwise) and
    // "/developer/public/search?q=%1&count=%2". With "use_proxy" on and a
    // proxy template that yields an address, "&institution=" and the proxy's
    // host follow: the request still goes to the service.
    QString baseURL() const override;
    // The engine's "batch_size" when positive, else 30.
    quint64 defaultPageSize() const override;

    // The translated query as one escaped value.
    QString encodedQuery() override;
    QString searchTermForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;
    // The service's field for the term's code, compared as written.
    QString fieldCodeForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;

    // The answer document, the total from its first "count".
    QVariant fetchInfoForQuery() override;
    // The "article" elements in document order.
    void parseResultRecords(const QVariant& records) override;
    std::shared_ptr<ZRPublication> parseResultRecord(const QVariant& record) override;
    // The article read into a temporary publication, not yet consolidated.
    static std::shared_ptr<ZRPublication> readArticle(const ZRXMLElement& article, qint64 quality);
};
