#pragma once

#include "ZRFoundation/search/core/ZRSearchEnginePlugin.h"
#include "ZRFoundation/search/core/ZRSearchEnginePluginOperation.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <mutex>

// The configuration key of the CrossRef metadata search's host (https unless
// the value names a scheme). Stored identifiers do not follow it: results are
// recorded under the fixed ZRRepositoryIDSourceCROSSREFSEARCH.
inline const QString ZRCrossrefSearchHostKey = QStringLiteral("crossref_search_host");

// The CrossRef metadata search: one free-text request whose JSON answer lists
// scored hits, each with a COinS description of the work. Journal and year
// restrictions become request parameters; hits below the minimum score are
// dropped and the rest ordered by how closely their formatted reference holds
// the query's words. One batch per query: the request carries no paging.
class ZRSearchEngineCrossrefSearch : public ZRSearchEnginePlugin {
public:
    QString className() const override;
    // "Crossref Search".
    QString name() const override;
    QString pluginOperationClass() const override;
    // Abbreviation "Xref S", identifier ZRRepositoryIDSourceCROSSREFSEARCH,
    // the configured host as web site, quality 50; no settings of its own.
    void setupPlugin() override;

protected:
    std::shared_ptr<ZRSearchEnginePluginOperation> newSearchOperation(
        const QString& query, const QVariantMap& settings, const std::weak_ptr<ZROperationObserver>& observer) override;
};

class ZRSearchEngineOperationCrossrefSearch : public ZRSearchEnginePluginOperation {
public:
    // The lowest service score a hit may have to be kept.
    static constexpr qint64 minimumScore = 60;
    // At most this many hits of one answer are scored and read; the rest of
    // a longer answer is left out.
    static constexpr qsizetype maximumReadHits = 500;
    // A hit whose COinS text is longer is left out (real ones are a few
    // hundred characters).
    static constexpr qsizetype maximumCoinsLength = 32 * 1024;
    // Only this much of a formatted reference is read for its score.
    static constexpr qsizetype maximumReferenceLength = 16 * 1024;
    // The largest answer read.
    static constexpr qint64 maximumAnswerSize = qint64(32) << 20;

    ZRSearchEngineOperationCrossrefSearch(const QString& query, const QVariantMap& settings,
        const std::weak_ptr<ZRSearchEngineOperationDelegate>& delegate,
        const std::weak_ptr<ZROperationObserver>& observer);

    QString className() const override;

    // The service's root address, no path.
    QString baseURL() const override;
    quint64 defaultPageSize() const override;

    // The free text in web-query form followed by the collected parameters
    // ("&publication=…", "&year=…"); resets the operation's state first.
    QString encodedQuery() override;
    QString encodedQueryForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;
    // " " for AND and OR (OR warned), " !" for NOT but on a journal or year
    // field (warned, " ").
    QString operatorStringForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;
    QString searchTermForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;
    // "all"; warns for codes the service cannot search. Not used by the run.
    QString fieldCodeForTerm(const std::shared_ptr<ZRQueryTerm>& term) override;

    // GET "/dois?q=…": the decoded hit list, or null with the error set
    // (1004 no query, 1002 no URL, 1001 no usable answer, -500 for status 500,
    // the transfer's own when nothing came); other statuses end quietly.
    QVariant fetchInfoForQuery() override;
    // Appends the read hits to results; the total becomes their number.
    void parseResultRecords(const QVariant& records) override;

    // {500: -500}.
    static const QHash<int, qint64>& errorCodesForHTTPStatus();
    // The kept hits (score at least minimumScore) ordered by edit distance of
    // the formatted reference to `query`, then score, then year (both
    // descending), read into consolidated publications; the callback may stop
    // the reading before a publication (left out). Empty without hits or
    // comparison text.
    static QList<std::shared_ptr<ZRPublication>> parsedResultRecordsFromSerializedJSONData(const QVariantList& hits,
        const QString& query, qint64 assumedQuality, const ParsingCallback& shouldContinue);
    // One scored record read through its COinS text; none for an empty record.
    static std::shared_ptr<ZRPublication> parseScoredRecord(const QVariantMap& record, qint64 assumedQuality);
    // The DOI with a leading resolver address (http or https) cut off.
    static QString doiWithoutResolverPrefix(const QString& doi);

    QString additionalParameters() const;
    QStringList allSearchTerms() const;
    QStringList excludedSearchTerms() const;

private:
    mutable std::mutex m_stateMutex;
    QString m_additionalParameters;
    QStringList m_allSearchTerms;
    QStringList m_excludedSearchTerms;
};
