#pragma once

#include "ZRFoundation/search/core/ZRSearchEnginePlugin.h"
#include "ZRFoundation/search/core/ZRSearchEnginePluginOperation.h"

#include "platform/core/ZRError.h"
#include "platform/xml/ZRXMLDocument.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

// The configuration key of the publisher platform's host, which answers the
// RSS search feed (https unless the value names a scheme).
inline const QString ZRSpringerLinkHostKey = QStringLiteral("springerlink_host");

// The publisher platform's RSS search feed: one page of items whose GUIDs are
// DOIs. The bibliographic data comes from CrossRef, asked for those DOIs in
// batches; the feed adds the abstracts. No paging: a further batch fetches
// the same page again. Not in the controller's list of engines.
class ZRSearchEngineSpringerLink : public ZRSearchEnginePlugin {
public:
    QString className() const override;
    // "SpringerLink".
    QString name() const override;
    QString pluginOperationClass() const override;
    // Abbreviation = name, identifier ZRRepositoryIDSourceSpringerLink, the
    // configured host as web site, quality 50.
    void setupPlugin() override;

protected:
    std::shared_ptr<ZRSearchEnginePluginOperation> newSearchOperation(
        const QString& query, const QVariantMap& settings, const std::weak_ptr<ZROperationObserver>& observer) override;
};

class ZRSearchEngineOperationSpringerLink : public ZRSearchEnginePluginOperation {
public:
    // The DOIs of one CrossRef request, and of one feed at most (the rest of
    // a longer feed is left out).
    static constexpr qsizetype crossRefBatchSize = 50;
    static constexpr qsizetype maximumResolvedDOIs = 200;
    // Only this much of an item's description is read for its abstract.
    static constexpr qsizetype maximumDescriptionLength = 64 * 1024;

    ZRSearchEngineOperationSpringerLink(const QString& query, const QVariantMap& settings,
        const std::weak_ptr<ZRSearchEngineOperationDelegate>& delegate,
        const std::weak_ptr<ZROperationObserver>& observer);

    QString className() const override;

    // The feed endpoint: the configured host and "/search.rss".
    QString baseURL() const override;
    // "//item": its node count is the total.
    QString countXPath() const;
    // The framework's query text as one escaped query value.
    QString encodedQuery() override;
    // The feed document, the total set to its number of items; null with
    // 1002 when no URL can be made, -503 when the feed cannot be read.
    QVariant fetchInfoForQuery() override;
    // Replaces results with the publications the feed's DOIs give.
    void parseResultRecords(const QVariant& records) override;

    // The feed's DOIs (GUIDs that hold none left out, repeats in any letter
    // case once, at most maximumResolvedDOIs) resolved at CrossRef, each
    // record a consolidated publication with its DOI as repository
    // identifier and, when the feed describes that DOI (letter case ignored),
    // the description's abstract as summary. None when CrossRef answers
    // nothing; `cancelled` ends the work between requests and records.
    static std::optional<QList<std::shared_ptr<ZRPublication>>> parsedResultRecordsFromRSSDocument(
        const ZRXMLDocument& document, ZRError* error, const std::function<bool()>& cancelled = {});
    // The distinct DOIs of the feed's GUIDs in document order.
    static QStringList feedDOIs(const ZRXMLDocument& document);
    // The abstract of a description: the text from the h3 "Abstract" heading
    // on, tags stripped, line breaks and double spaces removed.
    static QString abstractFromDescription(const QString& description);
};
