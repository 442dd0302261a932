#pragma once

#include "ZRFoundation/search/core/ZRSearchEnginePlugin.h"
#include "ZRFoundation/search/core/ZRSearchEnginePluginOperation.h"

#include "platform/xml/ZRXMLDocument.h"
#include "platform/xml/ZRXMLElement.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <mutex>
#include <optional>

// The configuration key of the patent search's host (https unless the value
// names a scheme): the RSS search, the web site and the patent pages.
inline const QString ZRGooglePatentsHostKey = QStringLiteral("google_patents_host");

// The patent search through its RSS output: pages of items read into
// temporary patents until a page adds nothing or the batch is full.
class ZRSearchEngineGooglePatents : public ZRSearchEnginePlugin {
public:
    QString className() const override;
    // "Google Patents".
    QString name() const override;
    QString pluginOperationClass() const override;
    // Abbreviation "Google P", identifier ZRRepositoryIDSourceGPATENTS, the
    // configured host as web site, quality 50.
    void setupPlugin() override;
    // "batch_size" "30" and "use_proxy" "NO" while unset.
    void registerPrefs() override;
    void restoreConfiguration() override;
    void saveConfiguration() override;

protected:
    std::shared_ptr<ZRSearchEnginePluginOperation> newSearchOperation(
        const QString& query, const QVariantMap& settings, const std::weak_ptr<ZROperationObserver>& observer) override;
};

class ZRSearchEngineOperationGooglePatents : public ZRSearchEnginePluginOperation {
public:
    // Only this much of an item's text is searched for its patent number.
    static constexpr qsizetype maximumPatternedTextLength = 64 * 1024;

    ZRSearchEngineOperationGooglePatents(const QString& query, const QVariantMap& settings,
        const std::weak_ptr<ZRSearchEngineOperationDelegate>& delegate,
        const std::weak_ptr<ZROperationObserver>& observer);

    QString className() const override;

    // The RSS search template ("%1" the query, "%2" the start, "%3" the
    // number of items), through the proxy template when "use_proxy" is on.
    QString baseURL() const override;
    // The engine's "batch_size" when positive, else 30.
    quint64 defaultPageSize() const override;
    // The translated query in web-query form, then additionalParameters.
    QString encodedQuery() override;
    // "+" for AND, " OR " for OR, "-" for NOT.
    QString operatorStringForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;
    // The field prefix followed by the value (quoted when it holds a blank).
    QString searchTermForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;
    // "intitle:", "ininventor:", "inassignee:", "uspclass:", "intlpclass:",
    // "patent:" or nothing, with the family's warnings.
    QString fieldCodeForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;

    // Pages until one adds nothing, the batch is full or more than a batch
    // came; every page that loads sets the total to 999 (the feed tells none).
    void performOperation() override;
    // One page: the query, the range's start and defaultPageSize.
    void fetchQueryRange(std::pair<quint64, quint64> range) override;
    // Every item of the feed document, appended unless the run was cancelled.
    void parseResultRecords(const QVariant& records) override;

    // Every item of the document as a consolidated patent of quality 50.
    static QList<std::shared_ptr<ZRPublication>> parsedResultRecordsWithDocument(const ZRXMLDocument& document);

    QString additionalParameters() const;
    void setAdditionalParameters(const QString& parameters);

private:
    mutable std::mutex m_parametersMutex;
    QString m_additionalParameters;
};

namespace zr::googlepatents {

// One feed item read into a consolidated temporary patent (type and subtype
// 500); none without an item.
std::shared_ptr<ZRPublication> parseResultRecord(const ZRXMLElement& item, qint64 quality);
// The same, not yet consolidated.
std::shared_ptr<ZRPublication> readItem(const ZRXMLElement& item, qint64 quality);
// The patent page of the item ("US Pat. <number></font>" in its text) under
// ZRRepositoryIDSourceGPATENTS; none when the item names no patent.
std::optional<QVariantMap> URLDictionaryForPublicationFromXMLNode(const ZRXMLElement& item);

} // namespace zr::googlepatents
