#pragma once

#include "ZRFoundation/search/core/ZRSearchEnginePlugin.h"
#include "ZRFoundation/search/core/ZRSearchEnginePluginOperation.h"

#include "platform/core/ZRError.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>

// The configuration keys of the encyclopedia's API host and of the host its
// pages are shown on (https unless a value names a scheme).
inline const QString ZRWikipediaAPIHostKey = QStringLiteral("wikipedia_api_host");
inline const QString ZRWikipediaPageHostKey = QStringLiteral("wikipedia_host");

// The English-language encyclopedia through the MediaWiki search API (the
// "query" action with the "search" list, JSON): each hit an article whose
// address is the encyclopedia page. No settings, no field support: the
// framework's query text is the search text.
class ZRSearchEngineWikipediaV2 : public ZRSearchEnginePlugin {
public:
    QString className() const override;
    // "Wikipedia".
    QString name() const override;
    QString pluginOperationClass() const override;
    // Abbreviation = name, identifier ZRRepositoryIDSourceWPEDIA, the page
    // host as web site, quality 75.
    void setupPlugin() override;

protected:
    std::shared_ptr<ZRSearchEnginePluginOperation> newSearchOperation(
        const QString& query, const QVariantMap& settings, const std::weak_ptr<ZROperationObserver>& observer) override;
};

class ZRSearchEngineOperationWikipediaV2 : public ZRSearchEnginePluginOperation {
public:
    // The largest answer read, and the most hits one answer gives.
    static constexpr qint64 maximumAnswerSize = qint64(8) << 20;
    static constexpr qsizetype maximumHits = 500;

    ZRSearchEngineOperationWikipediaV2(const QString& query, const QVariantMap& settings,
        const std::weak_ptr<ZRSearchEngineOperationDelegate>& delegate,
        const std::weak_ptr<ZROperationObserver>& observer);

    QString className() const override;

    // The API endpoint up to the search text:
    // "/w/api.php?format=json&action=query&list=search&srprop=timestamp&srsearch=".
    QString baseURL() const override;
    // The framework's query text as one escaped query value.
    QString encodedQuery() override;
    // The catalogue field names of the codes (warning for those the service
    // cannot search); the run does not use them.
    QString fieldCodeForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;
    // The answer of the search with "sroffset" = offset; null with -503 when
    // nothing came, the status is not 2xx or the answer is no search answer.
    QVariant fetchInfoForQuery() override;
    // Replaces results with the answer's articles; the total is "totalhits".
    void parseResultRecords(const QVariant& records) override;
    // The articles of a search for the text (no offset, no total, no state);
    // empty when the service gives no search answer.
    QList<std::shared_ptr<ZRPublication>> runQuery(const QString& text);

    // The articles of an answer, in order; `total` gets "totalhits" (0 when
    // missing), `error` -503 when the data is no search answer.
    static QList<std::shared_ptr<ZRPublication>> parsedResultRecordsFromWikipediaJSONData(
        const QByteArray& data, qint64* total, ZRError* error);
};

namespace zr {
// One hit as an article (type 400, subtype 499) with the page's address as
// URL, external URL and repository identifier; the given publication is
// filled when there is one. None for an empty hit.
std::shared_ptr<ZRPublication> parseWikipediaRecord(
    const QVariantMap& hit, const std::shared_ptr<ZRPublication>& publication = nullptr);
// The page address of a title on the configured page host: the title is
// escaped when it holds white space or a character that would end the path
// ("?", "#") or start an escape ("%").
QString wikipediaPageAddress(const QString& title);
} // namespace zr
