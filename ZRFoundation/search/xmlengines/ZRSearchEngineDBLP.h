#pragma once

#include "ZRFoundation/search/core/ZRSearchEnginePlugin.h"
#include "ZRFoundation/search/core/ZRSearchEnginePluginOperation.h"

#include "platform/xml/ZRXMLElement.h"

#include <QString>

class ZRPublication;

// The configuration key of the DBLP search API's host (also the web site).
inline const QString ZRDBLPHostKey = QStringLiteral("dblp_host");

// The DBLP computer-science bibliography through its publication search API,
// which answers in XML: one request per batch, paged by offset. Every term is
// a prefix search, and each hit is read again as a document of its own.
class ZRSearchEngineDBLP : public ZRSearchEnginePlugin {
public:
    QString className() const override;
    QString name() const override;
    QString pluginOperationClass() const override;
    // Abbreviation = name, identifier ZRRepositoryIDSourceDBLP, the DBLP host
    // as web site, quality 90.
    void setupPlugin() override;
    // "batch_size" "50" while unset.
    void registerPrefs() override;
    void restoreConfiguration() override;
    void saveConfiguration() override;

protected:
    std::shared_ptr<ZRSearchEnginePluginOperation> newSearchOperation(
        const QString& query, const QVariantMap& settings, const std::weak_ptr<ZROperationObserver>& observer) override;
};

class ZRSearchEngineOperationDBLP : public ZRSearchEnginePluginOperation {
public:
    ZRSearchEngineOperationDBLP(const QString& query, const QVariantMap& settings,
        const std::weak_ptr<ZRSearchEngineOperationDelegate>& delegate,
        const std::weak_ptr<ZROperationObserver>& observer);

    QString className() const override;

    // The API host ("https" unless configured otherwise) and
    // "/search/publ/api?q=%1&c=4&f=%2&h=%3&format=xml" (query, offset, page size).
    QString baseURL() const override;
    // The engine's "batch_size" when positive, else 50.
    quint64 defaultPageSize() const override;

    // The translated query, already URL-ready: the leaves and operators
    // escape what they write.
    QString encodedQuery() override;
    // "%20", "|" (escaped as "%7C"), "%20-".
    QString operatorStringForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;
    QString fieldCodeForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;
    // "ce:field:text*" or "text*": canonical lower-case text in its web form,
    // a quoted phrase's words joined by ".".
    QString searchTermForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;

    // The answer document, the total from the first "hits" element.
    QVariant fetchInfoForQuery() override;
    // Every "hit" element in document order.
    void parseResultRecords(const QVariant& records) override;
    std::shared_ptr<ZRPublication> parseResultRecord(const QVariant& record) override;
    // The hit read into a temporary journal article, not yet consolidated.
    static std::shared_ptr<ZRPublication> readHit(const ZRXMLElement& hit, qint64 quality);
    // The venue text taken apart into the container's title and abbreviation
    // and the publication's volume, number and pages.
    static void applyVenue(ZRPublication& publication, const QString& venue);
};
