#pragma once

#include "ZRFoundation/search/core/ZRSearchEnginePlugin.h"
#include "ZRFoundation/search/core/ZRSearchEnginePluginOperation.h"

#include "platform/xml/ZRXMLElement.h"

#include <QDateTime>
#include <QString>
#include <QVariantMap>

// The configuration of the retail book search: the storefront endpoints
// ("amazon_endpoint_us", "_ca", "_cn", "_de", "_fr", "_it", "_jp", "_uk"),
// the storefront web host of product pages, the access key id and the
// associate tag (configuration values) and the signing secret (a secret of
// the store or the environment only). Nothing of them is built in.
inline const QString ZRAmazonWebHostKey = QStringLiteral("amazon_web_host");
inline const QString ZRAmazonAccessKeyIDKey = QStringLiteral("amazon_access_key_id");
inline const QString ZRAmazonAssociateTagKey = QStringLiteral("amazon_associate_tag");
inline const QString ZRAmazonSecretKey = QStringLiteral("amazon_secret_key");

// The retail book search over the product-advertising service, retired: a
// run ends with 1005 and a warning and sends no request. The translation,
// the request signer and the item reader stay callable. Not in the
// controller's list of engines.
class ZRSearchEngineAmazon : public ZRSearchEnginePlugin {
public:
    QString className() const override;
    // "Amazon Books".
    QString name() const override;
    QString pluginOperationClass() const override;
    // Abbreviation "Amazon B", identifier ZRRepositoryIDSourceAMAZON, the
    // storefront web host as web site, quality 90.
    void setupPlugin() override;
    // "batch_size" "10" and "storefront" "0" while unset.
    void registerPrefs() override;
    void restoreConfiguration() override;
    void saveConfiguration() override;

protected:
    std::shared_ptr<ZRSearchEnginePluginOperation> newSearchOperation(
        const QString& query, const QVariantMap& settings, const std::weak_ptr<ZROperationObserver>& observer) override;
};

class ZRSearchEngineOperationAmazon : public ZRSearchEnginePluginOperation {
public:
    ZRSearchEngineOperationAmazon(const QString& query, const QVariantMap& settings,
        const std::weak_ptr<ZRSearchEngineOperationDelegate>& delegate,
        const std::weak_ptr<ZROperationObserver>& observer);

    QString className() const override;

    // The storefront number of the engine's "storefront": 1 … 7, else 0
    // (United States).
    int storefront() const;
    // The endpoint host of the storefront.
    QString host() const;
    // "relevancerank" for the United States and Italy, else "salesrank".
    QString sortOrderString() const;
    // The endpoint address with "/onca/xml?Service=AWSECommerceService".
    QString baseURL() const override;
    // 10.
    quint64 defaultPageSize() const override;
    static QString searchIndex();
    static QString responseGroups();
    // The product page of an item number on the storefront web host.
    static QString amazonURLForASIN(const QString& asin);

    // The translated query, not web-encoded.
    QString encodedQuery() override;
    // " and ", " or ", " not ".
    QString operatorStringForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;
    QString searchTermForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;
    QString fieldCodeForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;

    // The ranged loop; ends after the first range with the retirement error.
    void performOperation() override;
    // Sends nothing: 1005, the retirement warning and a log line.
    void fetchQueryRange(std::pair<quint64, quint64> range) override;

    // The signed request address for the caller's parameters (Service,
    // AssociateTag, AWSAccessKeyId and Timestamp added to them); null without
    // an access key id, an associate tag or a signing secret configured.
    QString signedURLForParameters(QVariantMap& parameters, const QDateTime& now = QDateTime::currentDateTimeUtc());
    // The value percent-escaped as UTF-8: every character but letters,
    // digits and "-._~".
    static QString simpleUrlEncode(const QString& text);

    void parseResultRecords(const QVariant& records) override;
    std::shared_ptr<ZRPublication> parseResultRecord(const QVariant& record) override;
    // The item read into a temporary book, not yet consolidated.
    static std::shared_ptr<ZRPublication> readItem(const ZRXMLElement& item, qint64 quality);
};

namespace zr::amazon {

// Whether a sorts before b comparing their UTF-8 bytes as unsigned values (a
// prefix first): upper-case names before lower-case ones.
bool stringByteSort(const QString& a, const QString& b);

} // namespace zr::amazon
