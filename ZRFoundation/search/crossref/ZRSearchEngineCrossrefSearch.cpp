/*
 * Searches CrossRef by free text through a JSON web service and ranks the hits locally before they
 * become publications. encodedQuery walks the parsed query tree, and the overridden translation
 * steps collect extra URL parameters and the searched words in members guarded by m_stateMutex.
 * fetchInfoForQuery sends the request and returns the raw hits; parseResultRecords then compares
 * each hit's citation with the collected words. The order matters: before encodedQuery has run
 * there are no words to compare with, and no hit is kept. Publications are read from the COinS
 * text of the hits.
 */
#include "ZRFoundation/search/crossref/ZRSearchEngineCrossrefSearch.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/files/web/ZRWebServiceConfiguration.h"
#include "ZRFoundation/foundation/Comparing.h"
#include "ZRFoundation/foundation/Conversions.h"
#include "ZRFoundation/foundation/WebText.h"
#include "ZRFoundation/foundation/ZRMutableStyledString.h"
#include "ZRFoundation/import/metadata/ZRMetadataParsing.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsService.h"
#include "ZRFoundation/search/query/ZRQueryTerm.h"
#include "ZRFoundation/search/webapi/ZRWebAPIEngineSupport.h"
#include "platform/core/ZRLog.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QUrl>

#include <algorithm>
#include <vector>

namespace {

const QString crossrefSearchDefaultHost = QStringLiteral("search.crossref.org");

QString crossrefSearchText(const char* text)
{
    return QCoreApplication::translate("ZRSearchEngineOperationCrossrefSearch", text);
}

// A text value of a hit; null for a JSON null, a missing key or a list.
QString crossrefSearchTextValue(const QVariantMap& hit, const QString& key)
{
    // Numbers pass the test below, so a year sent as the JSON number 2014 comes out as the text
    // "2014".
    const QVariant value = hit.value(key);
    if (!value.isValid() || value.isNull() || value.typeId() == QMetaType::QVariantList
        || value.typeId() == QMetaType::QVariantMap)
        return QString();
    return value.toString();
}

// A number as the service writes it (a number or its text); 0 for none.
qint64 crossrefSearchIntegerValue(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return 0;
    // The cast cuts the fraction off: 87.9 becomes 87.
    if (value.typeId() == QMetaType::Double)
        return static_cast<qint64>(value.toDouble());
    bool ok = false;
    const qint64 number = value.toString().trimmed().toLongLong(&ok);
    if (ok)
        return number;
    // Reached by text that is no whole number: "87.6" fails above and is cut to 87 here, while
    // text that is no number at all gives 0.
    return static_cast<qint64>(value.toString().trimmed().toDouble());
}

bool crossrefSearchIsJournalOrYearCode(const QString& code)
{
    // Expects the code in upper case, which both callers see to. These are the codes
    // searchTermForTerm turns into URL parameters, so a code added here needs a branch there too.
    return code == QLatin1String("SO") || code == QLatin1String("TA") || code == QLatin1String("DP")
        || code == QLatin1String("YR");
}

} // namespace

// --- Engine

QString ZRSearchEngineCrossrefSearch::className() const
{
    return QStringLiteral("ZRSearchEngineCrossrefSearch");
}

QString ZRSearchEngineCrossrefSearch::name() const
{
    return QStringLiteral("Crossref Search");
}

QString ZRSearchEngineCrossrefSearch::pluginOperationClass() const
{
    return QStringLiteral("ZRSearchEngineOperationCrossrefSearch");
}

void ZRSearchEngineCrossrefSearch::setupPlugin()
{
    ZRSearchEnginePlugin::setupPlugin();
    setAbbreviation(QCoreApplication::translate("ZRSearchEngineCrossrefSearch", "Xref S"));
    // Stored identifiers keep the service's public name, whichever host the
    // requests go to.
    setIdentifier(ZRRepositoryIDSourceCROSSREFSEARCH);
    setWebsite(QUrl(zr::webapi::serviceAddress(ZRCrossrefSearchHostKey, crossrefSearchDefaultHost, QStringLiteral("/")))
            .authority());
    setQuality(50);
}

std::shared_ptr<ZRSearchEnginePluginOperation> ZRSearchEngineCrossrefSearch::newSearchOperation(
    const QString& query, const QVariantMap& settings, const std::weak_ptr<ZROperationObserver>& observer)
{
    return std::make_shared<ZRSearchEngineOperationCrossrefSearch>(query, settings, operationDelegate(), observer);
}

// --- Operation

ZRSearchEngineOperationCrossrefSearch::ZRSearchEngineOperationCrossrefSearch(const QString& query,
    const QVariantMap& settings, const std::weak_ptr<ZRSearchEngineOperationDelegate>& delegate,
    const std::weak_ptr<ZROperationObserver>& observer)
    : ZRSearchEnginePluginOperation(query, settings, delegate, observer)
{ }

QString ZRSearchEngineOperationCrossrefSearch::className() const
{
    return QStringLiteral("ZRSearchEngineOperationCrossrefSearch");
}

QString ZRSearchEngineOperationCrossrefSearch::baseURL() const
{
    // The path stays empty because fetchInfoForQuery appends "/dois" itself.
    return zr::webapi::serviceAddress(ZRCrossrefSearchHostKey, crossrefSearchDefaultHost, QString());
}

quint64 ZRSearchEngineOperationCrossrefSearch::defaultPageSize() const
{
    return 20;
}

QString ZRSearchEngineOperationCrossrefSearch::encodedQuery()
{
    {
        // Each translation starts from empty lists; otherwise a second call would send every
        // parameter twice. The lock ends with this block because searchTermForTerm takes the same
        // mutex during the translation below.
        std::lock_guard lock(m_stateMutex);
        m_additionalParameters = QLatin1String("");
        m_allSearchTerms.clear();
        m_excludedSearchTerms.clear();
    }
    const QString text = encodedQueryForTerm(parsedQuery());
    setQuery(text);
    // The parameters are read after the translation has filled them. They join the escaped text as
    // they are, since their "&" and "=" must remain separators.
    return zr::webQueryString(text.trimmed()) + additionalParameters();
}

QString ZRSearchEngineOperationCrossrefSearch::encodedQueryForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    // A NOT with neither a right expression nor a left term has a single operand, so the exclusion
    // prefix goes straight in front of it: "cells" becomes " !cells", whose leading blank
    // encodedQuery trims.
    if (term && term->operatorType() == ZRQueryTermOperatorTypeNOT && !term->rightExpression() && !term->leftTerm())
        return operatorStringForTerm(term) + searchTermForTerm(term);
    return ZRSearchEnginePluginOperation::encodedQueryForTerm(term);
}

QString ZRSearchEngineOperationCrossrefSearch::operatorStringForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    // A missing term counts as AND, so the term can be used without a further test in the NOT
    // branch.
    const unsigned type = term ? term->operatorType() : ZRQueryTermOperatorTypeAND;
    if (type == ZRQueryTermOperatorTypeOR) {
        registerWarning(crossrefSearchText("No support for OR operator, using AND instead."));
        return QStringLiteral(" ");
    }
    if (type == ZRQueryTermOperatorTypeNOT) {
        // The operand of these fields leaves the query text for a URL parameter, so a "!" would
        // stand in front of nothing. A blank and a warning take its place.
        if (crossrefSearchIsJournalOrYearCode(term->fieldCode().toUpper())) {
            registerWarning(crossrefSearchText("No support for NOT operator when searching for field \"%1\".")
                                .arg(term->fieldCodeDescription()));
            return QStringLiteral(" ");
        }
        // The service's exclusion prefix.
        return QStringLiteral(" !");
    }
    // AND needs no word of its own: the operands simply stand side by side.
    return QStringLiteral(" ");
}

QString ZRSearchEngineOperationCrossrefSearch::searchTermForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    if (!term)
        return QString();
    const QString text = leftOperandText(term);
    const QString code = term->fieldCode().toUpper();
    // Held to the end of the method, so that the parameter lambda also changes
    // m_additionalParameters under the lock.
    std::lock_guard lock(m_stateMutex);
    // The translation visits the rest of a chain before its first operand,
    // so the words are put in front to keep the query's order, and a word
    // already taken is taken back once a NOT before it excludes it.
    if (term->operatorType() == ZRQueryTermOperatorTypeNOT && term->rightExpression()) {
        // In "a NOT b" the operand b comes first and the list is [b]. At a, the description "b" of
        // the right expression is noted as excluded and taken out again, and a is put in front,
        // which leaves [a].
        const QString excluded = term->rightExpression()->description();
        m_excludedSearchTerms.append(excluded);
        m_allSearchTerms.removeAll(excluded);
    }
    // Runs before the field code is looked at, so journal names and years count as search words
    // too and weigh in the later comparison with the citation. A word excluded earlier in the walk
    // stays out when it turns up again.
    if (!m_excludedSearchTerms.contains(text))
        m_allSearchTerms.prepend(text);
    // Moves the operand out of the query text: its escaped form goes into the URL parameters and
    // an empty string takes its place. With the code YR and the text 2014, the parameters gain
    // "&year=2014" and the text gains nothing.
    const auto parameter = [&](const char* format) {
        m_additionalParameters
            += QString::fromLatin1(format).arg(zr::webQueryString(zr::canonicalStringValueLowerCase(text, false)));
        return QString(QLatin1String(""));
    };
    if (code == QLatin1String("SO") || code == QLatin1String("TA"))
        return parameter("&publication=%1");
    if (code == QLatin1String("DP") || code == QLatin1String("YR"))
        return parameter("&year=%1");
    // Not escaped here, because encodedQuery escapes the translated text as a whole.
    return text;
}

QString ZRSearchEngineOperationCrossrefSearch::fieldCodeForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    const QString code = term ? term->fieldCode().toUpper() : QString();
    // The code decides only about the warning; the answer is "all" for every term. Journal and
    // year codes are spared because they do reach the service, as URL parameters. A null term has
    // an empty code and so never gets to the call below.
    if (!code.isEmpty() && code != QLatin1String("ALL") && !crossrefSearchIsJournalOrYearCode(code))
        registerWarningForFieldCode(term);
    return QStringLiteral("all");
}

const QHash<int, qint64>& ZRSearchEngineOperationCrossrefSearch::errorCodesForHTTPStatus()
{
    // Built on the first call and shared by all operations; C++ guarantees that concurrent first
    // calls initialise it once.
    static const QHash<int, qint64> codes{{500, -500}};
    return codes;
}

QVariant ZRSearchEngineOperationCrossrefSearch::fetchInfoForQuery()
{
    // This call also gathers the search words that parseResultRecords needs, so it has to come
    // before any parsing.
    const QString q = encodedQuery();
    // The extra parameters are part of q, so a query with no free text but with a year parameter
    // is still sent.
    if (q.isEmpty()) {
        setError(ZRError::errorWithSender(className(), 1004, crossrefSearchText("Missing CrossRef Search query")));
        ZRLogWarning(QStringLiteral("WARNING: Missing CrossRef Search query: No query string given"));
        return {};
    }
    // arg runs on the short literal alone, so percent escapes in the host part are out of its
    // reach, and those in q, such as %20, are inserted without being read as place markers.
    const QString address = baseURL() + QStringLiteral("/dois?q=%1").arg(q);
    // Strict mode rejects a malformed address, where Qt's tolerant default would try to repair it.
    // The host is tested separately because a URL without one can still be valid.
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        setError(zr::webapi::urlNotCreatedError(className()));
        ZRLogWarning(QStringLiteral("WARNING: Could not create CrossRef Search query URL: %1").arg(address));
        return {};
    }
    if (isCancelled())
        return {};
    ZRLogInfo(QStringLiteral("CrossRef Search query URL: %1").arg(url.toString(QUrl::FullyEncoded)));
    const ZRHTTPResult result = zr::webapi::sendServiceRequest(url, maximumAnswerSize);
    // Both conditions are needed: an error that comes with a body is judged by its HTTP status
    // below, and an empty body without an error goes on to the same test.
    if (result.data.isEmpty() && !result.error.isNull()) {
        setError(result.error);
        ZRLogWarning(QStringLiteral("WARNING: Error downloading CrossRef Search results: %1")
                         .arg(result.error.debugDescription()));
        return {};
    }
    const int status = result.response.statusCode();
    if (status != 200) {
        ZRLogInfo(QStringLiteral("HTTP status: %1").arg(status));
        const auto mapped = errorCodesForHTTPStatus().constFind(status);
        if (mapped != errorCodesForHTTPStatus().constEnd())
            setError(ZRError::errorWithSender(className(), mapped.value(), QString()));
        return {};
    }
    if (isCancelled())
        return {};
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(result.data, &parseError);
    // An empty array or a JSON object fails this test and ends in the 1001 error below, without an
    // underlying error because the text itself was readable.
    if (document.isArray() && !document.array().isEmpty()) {
        if (isCancelled())
            return {};
        const QVariantList hits = document.array().toVariantList();
        // This is the raw number of hits; parseResultRecords replaces it with the number of
        // results once some have been kept.
        setTotalResultCount(hits.size());
        return hits;
    }
    ZRError failure = ZRError::errorWithSender(
        className(), 1001, crossrefSearchText("Couldn't retrieve data from CrossRef Metadata Search."));
    if (parseError.error != QJsonParseError::NoError) {
        // Both values are passed to one arg call, so a "%2" typed into the query is not mistaken
        // for the second place marker.
        ZRLogWarning(QStringLiteral("WARNING: Error downloading CrossRef Search results for query: %1 (Error: %2)")
                         .arg(query(), parseError.errorString()));
        failure.setUnderlyingError(ZRError(QStringLiteral("QJsonParseError"), parseError.error, parseError.errorString()));
    }
    setError(failure);
    return {};
}

void ZRSearchEngineOperationCrossrefSearch::parseResultRecords(const QVariant& records)
{
    // The words are those encodedQuery collected, in query order and without the excluded ones.
    // They are the yardstick for ranking the hits.
    const QString comparison = allSearchTerms().join(QLatin1Char(' '));
    const auto delegate = searchOperationDelegate();
    // The engine may be gone by now, as it is held weakly; 50 then stands in, the number
    // setupPlugin sets. A cancelled run stops the reading but keeps the publications made so far.
    const QList<std::shared_ptr<ZRPublication>> parsed = parsedResultRecordsFromSerializedJSONData(records.toList(),
        comparison, delegate ? delegate->quality() : 50,
        [this](const std::shared_ptr<ZRPublication>&, qint64) { return !isCancelled(); });
    if (parsed.isEmpty())
        return;
    appendResults(parsed);
    // Hits dropped by the reader must not count as still to come. If 7 of 20 hits are kept in a
    // first batch, the total becomes 7 and canFetchMoreResults answers false.
    setTotalResultCount(results().size());
}

namespace {

// The resolver addresses a hit's DOI may begin with: the configured resolver
// and the public ones, each in http and https.
QStringList doiResolverPrefixes()
{
    QStringList hosts{QStringLiteral("dx.doi.org"), QStringLiteral("doi.org")};
    const QString configured = QUrl(zr::web::serviceAddress(zr::web::configuredValue(zr::web::doiResolverHostKey),
                                        QStringLiteral("/")))
                                   .authority();
    // The configured host is added only when it is set and not one of the public ones, so no
    // prefix is tried twice.
    if (!configured.isEmpty() && !hosts.contains(configured, Qt::CaseInsensitive))
        hosts.prepend(configured);
    QStringList prefixes;
    // Two hosts give four prefixes, three give six. The closing slash makes the host match as a
    // whole and leaves the bare DOI behind it.
    for (const QString& host : hosts)
        for (const char* scheme : {"http://", "https://"})
            prefixes.append(QString::fromLatin1(scheme) + host + QLatin1Char('/'));
    return prefixes;
}

QString doiWithoutPrefixes(const QString& doi, const QStringList& prefixes)
{
    for (const QString& prefix : prefixes) {
        if (doi.startsWith(prefix, Qt::CaseInsensitive))
            return doi.mid(prefix.size());
    }
    return doi;
}

// A kept hit: what ordering and reading it take.
struct ScoredRecord {
    double editDistance = 0;
    qint64 crossrefScore = 0;
    qint64 year = 0;
    QString doi;
    QString title;
    QString formattedReference;
    QString coins;
};

std::shared_ptr<ZRPublication> publicationOfCoins(const QString& coins, qint64 assumedQuality)
{
    // Text that yields no publication gives null, which callers have to expect.
    const auto publication = ZRMetadataParsing::parseCoinsString(coins, nullptr);
    if (!publication)
        return nullptr;
    publication->setQuality(assumedQuality);
    // The DOI doubles as the identifier at this source; a publication without one gets no
    // identifier here.
    if (!publication->doi().isEmpty())
        publication->setRepositoryID(publication->doi(), ZRRepositoryIDSourceCROSSREFSEARCH);
    // Comes last, when quality and identifier are already in place.
    ZRPublicationsService::sharedService()->consolidate(publication);
    return publication;
}

} // namespace

QString ZRSearchEngineOperationCrossrefSearch::doiWithoutResolverPrefix(const QString& doi)
{
    // Builds the prefix list on each call; the batch reader below makes it once and uses
    // doiWithoutPrefixes directly.
    return doiWithoutPrefixes(doi, doiResolverPrefixes());
}

QList<std::shared_ptr<ZRPublication>> ZRSearchEngineOperationCrossrefSearch::parsedResultRecordsFromSerializedJSONData(
    const QVariantList& hits, const QString& query, qint64 assumedQuality, const ParsingCallback& shouldContinue)
{
    QList<std::shared_ptr<ZRPublication>> included;
    // Without words there is nothing to rank the citations against, so an empty query gives no
    // results even when there are hits.
    if (hits.isEmpty() || query.isEmpty())
        return included;
    // What stays the same for every hit is made once.
    const zr::WordComparison comparison(query);
    const QStringList resolverPrefixes = doiResolverPrefixes();
    const QString scoreKey = QStringLiteral("normalizedScore");
    const QString coinsKey = QStringLiteral("coins");
    const QString referenceKey = QStringLiteral("fullCitation");
    const QString doiKey = QStringLiteral("doi");
    const QString titleKey = QStringLiteral("title");
    const QString yearKey = QStringLiteral("year");
    std::vector<ScoredRecord> scored;
    // The limit applies before any scoring, so the service's own order decides which hits are
    // considered.
    const qsizetype read = std::min(hits.size(), maximumReadHits);
    scored.reserve(std::size_t(read));
    if (hits.size() > read)
        ZRLogWarning(QStringLiteral("WARNING: CrossRef Search answered %1 hits; the first %2 are read")
                         .arg(hits.size())
                         .arg(read));
    for (qsizetype i = 0; i < read; ++i) {
        const QVariantMap hit = hits.at(i).toMap();
        // A missing score reads as 0 and is held against the minimum like any other.
        const qint64 score = crossrefSearchIntegerValue(hit.value(scoreKey));
        if (score < minimumScore)
            continue;
        QString coins = crossrefSearchTextValue(hit, coinsKey);
        // An over-long COinS text drops the whole hit, whereas an over-long citation below is
        // merely shortened.
        if (coins.size() > maximumCoinsLength) {
            ZRLogWarning(QStringLiteral("WARNING: CrossRef Search hit with a COinS text of %1 characters left out")
                             .arg(coins.size()));
            continue;
        }
        ScoredRecord record;
        record.formattedReference = crossrefSearchTextValue(hit, referenceKey);
        // Markup is removed so that tags do not count in the comparison. The length limit applies
        // to the HTML, tags included, before it is parsed.
        const QString plainReference
            = ZRMutableStyledString::styledStringFromHTML(record.formattedReference.left(maximumReferenceLength))
                  .string();
        record.doi = doiWithoutPrefixes(crossrefSearchTextValue(hit, doiKey), resolverPrefixes);
        record.crossrefScore = score;
        record.title = crossrefSearchTextValue(hit, titleKey);
        // Moved only now, because the length test above still needed the local text.
        record.coins = std::move(coins);
        // Ordered by the year's text, as the record holds it.
        record.year = crossrefSearchIntegerValue(crossrefSearchTextValue(hit, yearKey));
        record.editDistance = comparison.normalizedScoreComparingWithString(plainReference);
        scored.push_back(std::move(record));
    }
    // The closest citation comes first, whatever the service thinks of it: distance 0.2 with score
    // 60 goes before distance 0.4 with score 95. Score and then year decide only between equal
    // distances, and the stable sort leaves complete ties in the service's order.
    std::stable_sort(scored.begin(), scored.end(), [](const ScoredRecord& a, const ScoredRecord& b) {
        if (a.editDistance != b.editDistance)
            return a.editDistance < b.editDistance;
        if (a.crossrefScore != b.crossrefScore)
            return a.crossrefScore > b.crossrefScore;
        // The newest goes first; a hit without a year has 0 and follows the dated ones.
        return a.year > b.year;
    });
    if (scored.empty())
        ZRLogInfo(QStringLiteral("No search results with minimumScore >= %1 for query \"%2\"").arg(minimumScore).arg(query));
    else
        ZRLogInfo(QStringLiteral("Parsed search results (minimumScore >= %1) for query \"%2\": %3 records")
                      .arg(minimumScore)
                      .arg(query)
                      .arg(scored.size()));
    qint64 index = 0;
    for (const ScoredRecord& record : scored) {
        // Publications are made after sorting, so an early stop loses the lowest-ranked hits.
        const auto publication = publicationOfCoins(record.coins, assumedQuality);
        // The callback is asked even when the COinS text gave no publication, so it must cope with
        // null, and the index counts those hits too. The record at which it answers false is left
        // out; an empty callback sets no limit.
        if (shouldContinue && !shouldContinue(publication, index++))
            break;
        if (publication)
            included.append(publication);
    }
    return included;
}

std::shared_ptr<ZRPublication> ZRSearchEngineOperationCrossrefSearch::parseScoredRecord(
    const QVariantMap& record, qint64 assumedQuality)
{
    if (record.isEmpty())
        return nullptr;
    // Shares publicationOfCoins with the batch reader, so a record read singly gets its quality
    // and identifier in the same way.
    return publicationOfCoins(record.value(QStringLiteral("coins")).toString(), assumedQuality);
}

QString ZRSearchEngineOperationCrossrefSearch::additionalParameters() const
{
    // The copy is made while the lock is held, so the caller can use it freely while a new
    // translation refills the member.
    std::lock_guard lock(m_stateMutex);
    return m_additionalParameters;
}

QStringList ZRSearchEngineOperationCrossrefSearch::allSearchTerms() const
{
    std::lock_guard lock(m_stateMutex);
    return m_allSearchTerms;
}

QStringList ZRSearchEngineOperationCrossrefSearch::excludedSearchTerms() const
{
    std::lock_guard lock(m_stateMutex);
    return m_excludedSearchTerms;
}
