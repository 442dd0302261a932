/*
 * Looks publications up in the CrossRef search service and turns its JSON answers into record
 * maps. The fetcher builds an encoded query from a publication's title words and details, or takes
 * a ready one, and an operation carries it out. performOperation builds the request, waits for the
 * throttler, sends, checks status and JSON, and picks a parser by request type: 1 and 6 give
 * scored search hits, 7 gives matches for reference lines. The parsers store their records under
 * m_searchMutex; performOperation reads them back for the result and the success notification.
 */
#include "ZRFoundation/fetch/fetchers/ZRDataFetcherCrossRefSearch.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/fetch/core/ZRDataFetcherNotifications.h"
#include "ZRFoundation/fetch/core/ZRURLRequestThrottler.h"
#include "ZRFoundation/files/web/ZRWebServiceConfiguration.h"
#include "ZRFoundation/foundation/Comparing.h"
#include "ZRFoundation/foundation/RegexParsing.h"
#include "ZRFoundation/foundation/WebText.h"
#include "ZRFoundation/foundation/ZRMutableStyledString.h"
#include "ZRFoundation/import/metadata/ZRMetadataParsing.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "platform/core/ZRLog.h"
#include "platform/http/ZRHTTPClient.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

// A search answer of thousands of references stays far below this.
constexpr qint64 crossRefSearchMaximumAnswerSize = 16LL * 1024 * 1024;
constexpr std::chrono::minutes crossRefSearchMaximumDuration{2};
// A formatted reference is scored by its first characters only: real ones are
// a few hundred long, and the scoring's work grows with the length.
constexpr qsizetype crossRefSearchScoredReferenceLength = 1024;

QString crossRefSearchText(const char* text)
{
    return QCoreApplication::translate("ZRDataFetcherCrossRefSearch", text);
}

// The member's value; JSON null counts as absent.
QVariant crossRefSearchMember(const QVariantMap& answer, const QString& key)
{
    const QVariant value = answer.value(key);
    if (!value.isValid() || value.isNull())
        return {};
    return value;
}

// The DOI without a leading address of the DOI resolver (plain or secure,
// with or without "dx.").
QString crossRefSearchBareDOI(QString doi)
{
    static const QLatin1String prefixes[] = {QLatin1String("http://dx.doi.org/"), QLatin1String("https://dx.doi.org/"),
                                             QLatin1String("http://doi.org/"), QLatin1String("https://doi.org/")};
    if (!doi.startsWith(QLatin1String("http")))
        return doi;
    for (const QLatin1String& prefix : prefixes) {
        if (doi.startsWith(prefix, Qt::CaseInsensitive))
            return doi.remove(0, prefix.size());
    }
    return doi;
}

// The words the search query carries: the encoded words before the year,
// "+" a blank and the escapes decoded, so they can be compared with a
// formatted reference.
QString crossRefSearchQueryWords(const QString& query)
{
    QString words = query;
    // The cut comes before any decoding, while "&year=" can still be told from an escaped
    // ampersand within the words.
    const qsizetype year = words.indexOf(QLatin1String("&year="));
    if (year >= 0)
        words.truncate(year);
    // Blanks are restored before the escapes are decoded, so that a "%2B" still ends up as a real
    // plus sign: "C%2B%2B+tips&year=2015" becomes "C++ tips".
    words.replace(QLatin1Char('+'), QLatin1Char(' '));
    return QUrl::fromPercentEncoding(words.toUtf8());
}

// The title split at every character that is not a letter, mark or digit.
QStringList crossRefSearchTitleWords(const QString& title)
{
    QStringList words;
    QString word;
    for (const QChar c : title) {
        // The loop sees UTF-16 units. A character outside the basic plane arrives as two
        // surrogates that are not letters by themselves; accepting them keeps the pair together in
        // its word.
        if (c.isLetterOrNumber() || c.isMark() || c.isSurrogate()) {
            word.append(c);
        } else if (!word.isEmpty()) {
            words.append(word);
            word.clear();
        }
    }
    // A title that ends in a letter has no separator behind its last word, so that word is added
    // here. "Cell-free DNA: a review" gives Cell, free, DNA, a, review.
    if (!word.isEmpty())
        words.append(word);
    return words;
}

} // namespace

// --- Operation

ZRDataFetcherOperationCrossRefSearch::ZRDataFetcherOperationCrossRefSearch(
    std::shared_ptr<ZRManagedObject> object, const std::shared_ptr<ZRDataFetcher>& fetcher,
    const std::weak_ptr<ZROperationDelegate>& delegate, const std::weak_ptr<ZROperationObserver>& observer)
    : ZRDataFetcherOperation(std::move(object), fetcher, delegate, observer)
{
}

// Without a library object there is nothing to derive the input from, so request type and query
// are set here. For types 1 and 6 the query has to be encoded already; for type 7 it is plain text
// with one reference per line.
ZRDataFetcherOperationCrossRefSearch::ZRDataFetcherOperationCrossRefSearch(
    const QString& query, qint64 requestType, const std::shared_ptr<ZRDataFetcher>& fetcher,
    const std::weak_ptr<ZROperationDelegate>& delegate, const std::weak_ptr<ZROperationObserver>& observer)
    : ZRDataFetcherOperation(nullptr, fetcher, delegate, observer)
{
    setRequestType(requestType);
    setQuery(query);
}

QString ZRDataFetcherOperationCrossRefSearch::className() const
{
    return QStringLiteral("ZRDataFetcherOperationCrossRefSearch");
}

qint64 ZRDataFetcherOperationCrossRefSearch::minimumScore() const
{
    const std::lock_guard lock(m_searchMutex);
    return m_minimumScore;
}

void ZRDataFetcherOperationCrossRefSearch::setMinimumScore(qint64 score)
{
    const std::lock_guard lock(m_searchMutex);
    m_minimumScore = score;
}

// A list that was never stored reads as an empty one, so callers can't tell "not parsed yet" from
// "nothing close enough" here.
QList<QVariantMap> ZRDataFetcherOperationCrossRefSearch::records() const
{
    const std::lock_guard lock(m_searchMutex);
    return m_records.value_or(QList<QVariantMap>());
}

// Null unless exactly one hit of a search was an exact one; see parseSearchResultRecords.
std::shared_ptr<ZRPublication> ZRDataFetcherOperationCrossRefSearch::topRecord() const
{
    const std::lock_guard lock(m_searchMutex);
    return m_topRecord;
}

// 0 until an answer came in, and also when the transfer ended without an HTTP response.
int ZRDataFetcherOperationCrossRefSearch::statusCode() const
{
    const std::lock_guard lock(m_searchMutex);
    return m_statusCode;
}

// Statuses that get an error of their own. A status outside this table, such as 404, cancels the
// operation without an error being set for it.
QHash<int, qint64> ZRDataFetcherOperationCrossRefSearch::errorCodesForHTTPStatus()
{
    return {{500, -500}};
}

// Returns nothing in two different situations: after failWith has reported the cause, or silently
// for an unknown request type. The caller has to tell them apart and cancel in the second.
std::optional<ZRHTTPRequest> ZRDataFetcherOperationCrossRefSearch::requestForRequestType(qint64 type)
{
    const QString host = zr::web::configuredValueOr(zr::crossref::searchHostKey, zr::crossref::defaultSearchHost);
    if (type == 1 || type == 6) {
        // The query is encoded already: it goes in as it is.
        const QString address = zr::web::serviceAddress(host, QStringLiteral("/dois?q=") + query());
        // Strict mode rejects an address with illegal characters instead of repairing it, so a
        // query that was not encoded, for instance one with a blank, ends in errorNoAddress.
        const QUrl url(address, QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty()) {
            failWith(errorNoAddress, crossRefSearchText("Could not create URL from query."),
                     QStringLiteral("WARNING: Could not create CrossRef Search query URL: %1").arg(address));
            return std::nullopt;
        }
        ZRHTTPRequest request(url);
        request.maximumBodySize = crossRefSearchMaximumAnswerSize;
        request.maximumDuration = crossRefSearchMaximumDuration;
        return request;
    }
    if (type == 7) {
        // A run of line breaks counts as one separator and empty lines are dropped: "A\r\n\r\nB"
        // is sent as the JSON array ["A","B"].
        static const QRegularExpression lineBreaks(QStringLiteral("[\\r\\n\\x{2028}\\x{2029}]+"));
        const QStringList lines = query().split(lineBreaks, Qt::SkipEmptyParts);
        const QByteArray body = QJsonDocument(QJsonArray::fromStringList(lines)).toJson(QJsonDocument::Compact);
        if (body.isEmpty()) {
            failWith(errorNoQuery, crossRefSearchText("Could not generate JSON data from query."),
                     QStringLiteral("WARNING: Error generating JSON data from the given query input: %1")
                         .arg(query()));
            return std::nullopt;
        }
        ZRHTTPRequest request(QUrl(zr::web::serviceAddress(host, QStringLiteral("/links"))));
        request.method = "POST";
        request.body = body;
        request.setHeader("Content-Type", "application/json");
        request.maximumBodySize = crossRefSearchMaximumAnswerSize;
        request.maximumDuration = crossRefSearchMaximumDuration;
        return request;
    }
    return std::nullopt;
}

// Runs the look-up from start to end on the calling thread. Cancellation is checked between the
// steps, so a cancelled operation stops at the next check and not in the middle of a step.
void ZRDataFetcherOperationCrossRefSearch::performOperation()
{
    const QString text = query();
    // The null test has to come first because isEmpty is true for a null string too. A null query
    // cancels without an error, an empty one that is not null fails with errorNoQuery.
    if (text.isNull()) {
        cancel();
        return;
    }
    if (text.isEmpty()) {
        failWith(errorNoQuery, crossRefSearchText("Missing CrossRef Search query"),
                 QStringLiteral("WARNING: Missing CrossRef Search query: No query string given"));
        return;
    }
    if (isCancelled())
        return;
    const qint64 type = requestType();
    const std::optional<ZRHTTPRequest> request = requestForRequestType(type);
    if (!request) {
        // After failWith the operation may be cancelled already; the test avoids a second cancel.
        // For an unknown request type this is the cancel that ends the operation.
        if (!isCancelled())
            cancel();
        return;
    }
    // Waiting must come right before sending: the throttler spaces out the requests, and its wait
    // blocks this thread.
    ZRURLRequestThrottler::shared().waitUntilAvailableForURLRequest(*request);
    const ZRHTTPResult answer = zr::http::send(*request);
    {
        // The status is stored before any of the exits below, so it can be read after a failure as
        // well. The block ends here because statusCode() takes the same mutex.
        const std::lock_guard lock(m_searchMutex);
        m_statusCode = answer.hasResponse ? answer.response.statusCode() : 0;
    }
    // Neither data nor a response means that the transfer itself failed, so its error, if there is
    // one, is passed on. Data without a response goes on with status 0 and is turned away by the
    // status check.
    if (answer.data.isEmpty() && !answer.hasResponse) {
        if (answer.error)
            setError(answer.error);
        cancel();
        return;
    }
    const int status = statusCode();
    if (status != 200) {
        ZRLogInfo(QStringLiteral("HTTP status:%1").arg(status));
        const QHash<int, qint64> codes = errorCodesForHTTPStatus();
        if (codes.contains(status))
            setError(ZRError::errorWithSender(className(), codes.value(status), QString()));
        cancel();
        return;
    }
    // The wait and the transfer can take long; a cancel that came in meanwhile keeps the answer
    // from being parsed.
    if (isCancelled())
        return;

    QJsonParseError readError{};
    const QJsonDocument document = QJsonDocument::fromJson(answer.data, &readError);
    const QVariant decoded = document.toVariant();
    // The decoded answer is a provisional result. It is replaced by the record list further down
    // and remains in place when the parser stores no record.
    setResult(decoded);
    // A valid but empty answer, [] or {}, is treated like unreadable JSON: a search without any
    // hit therefore ends with errorUnusableAnswer, just without an underlying parse error.
    const bool empty = document.isNull() || (document.isArray() && document.array().isEmpty())
        || (document.isObject() && document.object().isEmpty());
    if (empty) {
        ZRError underlying;
        if (readError.error != QJsonParseError::NoError) {
            underlying = ZRError(QStringLiteral("QJsonParseError"), readError.error, readError.errorString());
            if (type == 7)
                ZRLogWarning(QStringLiteral("WARNING: Error downloading CrossRef Search results:%1")
                                 .arg(readError.errorString()));
            else
                ZRLogWarning(QStringLiteral("WARNING: Error downloading CrossRef Search results for query:%1 (Error:%2)")
                                 .arg(text, readError.errorString()));
        }
        failWith(errorUnusableAnswer, crossRefSearchText("Couldn't retrieve data from CrossRef Metadata Search."), {},
                 underlying);
        return;
    }
    // Only the presence of "query_ok" is tested, not its value. An array answer fails here too,
    // since object() is empty for it.
    if (type == 7 && !document.object().contains(QStringLiteral("query_ok"))) {
        failWith(errorUnusableAnswer, crossRefSearchText("Couldn't parse data from CrossRef Metadata Search."), {});
        return;
    }
    if (isCancelled())
        return;
    if (type == 7)
        parseMatchResultRecords(document.object());
    else
        parseSearchResultRecords(document.array());

    // The parsers return nothing; what they stored is read back here. With no record the operation
    // ends without a success notification.
    const QList<QVariantMap> found = records();
    if (found.isEmpty())
        return;
    QVariantList list;
    for (const QVariantMap& record : found)
        list.append(record);
    setResult(list);
    // For an operation created from a query alone the object is null, so the notification then
    // carries just the records.
    zr::fetch::postDownloadSuccessNotificationForCrossRefSearchData(list, object().get());
}

// Turns the hits into maps under the record's own key names and drops those below the minimum
// score. Members that are absent stay absent in the record, so readers have to cope with missing
// keys.
QList<QVariantMap> ZRDataFetcherOperationCrossRefSearch::searchRecordsOfAnswers(const QJsonArray& answers,
                                                                               qint64 minimumScore)
{
    // The record's keys in their order (so each entry goes in at the end)
    // and the answer's members they come from.
    static const std::pair<QString, QString> members[] = {
        {QStringLiteral("coins"), QStringLiteral("coins")},
        {QStringLiteral("crossrefScore"), QStringLiteral("normalizedScore")},
        {QStringLiteral("doi"), QStringLiteral("doi")},
        {QStringLiteral("formattedReference"), QStringLiteral("fullCitation")},
        {QStringLiteral("title"), QStringLiteral("title")},
        {QStringLiteral("year"), QStringLiteral("year")}};
    // Both names are bound by position, so reordering the table means adapting the indexes. The
    // loop below recognises the score row by its address, which works because this is a reference
    // into the table and not a copy.
    static const QString& scoreMember = members[1].second;
    static const QString& doiKey = members[2].first;
    QList<QVariantMap> records;
    // The limit applies to the answer's order and before the score filter, so hits beyond it are
    // not looked at even if earlier ones are dropped.
    const qsizetype count = std::min<qsizetype>(answers.size(), ZRCrossRefSearchMaximumAnswerCount);
    if (count < answers.size())
        ZRLogInfo(QStringLiteral("CrossRef Search answered %1 results; reading the first %2")
                      .arg(answers.size())
                      .arg(count));
    records.reserve(count);
    for (qsizetype index = 0; index < count; ++index) {
        const QJsonObject item = answers.at(index).toObject();
        const QJsonValue score = item.value(scoreMember);
        // The score may come as a number or as text: 87.5 and "87.5" both give 87.5. A missing
        // score counts as 0.
        const double scoreValue = score.isDouble() ? score.toDouble() : score.toVariant().toDouble();
        // The fraction is cut off before comparing. With a minimum of 60, a score of 60.7 counts
        // as 60 and stays, while 59.9 counts as 59 and is dropped.
        if (qint64(scoreValue) < minimumScore)
            continue;
        QVariantMap record;
        for (const auto& [key, member] : members) {
            // The score was looked up already.
            const QJsonValue value = &member == &scoreMember ? score : item.value(member);
            // JSON null counts as absent.
            if (value.isNull() || value.isUndefined())
                continue;
            // A DOI that is not text is left out, but the record itself stays.
            if (key == doiKey) {
                if (value.isString())
                    record.insert(record.cend(), key, crossRefSearchBareDOI(value.toString()));
            } else {
                record.insert(record.cend(), key, value.isString() ? QVariant(value.toString()) : value.toVariant());
            }
        }
        records.append(std::move(record));
    }
    return records;
}

// Rates each hit by how far its formatted reference is from the query words. Hits at or beyond the
// allowed distance are dropped, and the rest are stored only if the best of them also meets the
// required distance. One close hit thus brings the less close ones along; without it none is
// stored.
void ZRDataFetcherOperationCrossRefSearch::parseSearchResultRecords(const QJsonArray& answers)
{
    const qint64 minimum = minimumScore();
    const QString text = query();
    const QString queryWords = crossRefSearchQueryWords(text);
    QList<QVariantMap> candidates;
    QList<QVariantMap> exact;
    double best = 99999999.0;
    for (QVariantMap& record : searchRecordsOfAnswers(answers, minimum)) {
        const qint64 integerScore = qint64(record.value(QStringLiteral("crossrefScore")).toDouble());
        // The reference arrives as HTML and is reduced to its text, as markup would add to the
        // distance. Cutting comes afterwards so that the limit counts visible characters and not
        // tags.
        const QString reference
            = ZRMutableStyledString::styledStringFromHTML(record.value(QStringLiteral("formattedReference")).toString())
                  .string()
                  .left(crossRefSearchScoredReferenceLength);
        const double distance = zr::normalizedScoreComparingWithString(queryWords, reference);
        // The distance is kept in the record because the sort below reads it from there, and it
        // stays visible to users of the records.
        record.insert(QStringLiteral("editDistance"), distance);
        if (distance >= ZRCrossRefSearchMaximumAllowedEditDistance)
            continue;
        // Exact means no distance at all together with a score whose whole part is 100.
        if (distance == 0 && integerScore == 100)
            exact.append(record);
        // A NaN distance passes the test above, since comparisons with NaN are false. Such a hit
        // remains a candidate but must not decide whether the list is good enough.
        if (!std::isnan(distance))
            best = std::min(best, distance);
        candidates.append(record);
    }
    // Two or more exact hits are ambiguous, so no top record is chosen then. The publication is
    // parsed before the lock is taken, which keeps the locked part short.
    if (exact.size() == 1) {
        const auto top = ZRMetadataParsing::parseCoinsString(exact.first().value(QStringLiteral("coins")).toString(),
                                                             nullptr);
        const std::lock_guard lock(m_searchMutex);
        m_topRecord = top;
    }
    if (best <= ZRCrossRefSearchRequiredMinimumEditDistance && !candidates.isEmpty()) {
        // Smallest distance first, higher score first among equals, and the answer's order for
        // full ties. Hits with distance and score 0.2/80, 0.1/60 and 0.2/95 end up as 0.1/60,
        // 0.2/95, 0.2/80.
        std::stable_sort(candidates.begin(), candidates.end(), [](const QVariantMap& a, const QVariantMap& b) {
            const double da = a.value(QStringLiteral("editDistance")).toDouble();
            const double db = b.value(QStringLiteral("editDistance")).toDouble();
            if (da != db)
                return da < db;
            return a.value(QStringLiteral("crossrefScore")).toDouble() > b.value(QStringLiteral("crossrefScore")).toDouble();
        });
        ZRLogInfo(QStringLiteral("Parsed search results (minimumScore >= %1 && editDistance < %2) for query '%3':\n%4")
                      .arg(minimum)
                      .arg(ZRCrossRefSearchMaximumAllowedEditDistance)
                      .arg(text)
                      .arg(candidates.size()));
        // The finished list is stored in one go, so a reader on another thread sees no half-filled
        // or unsorted list.
        const std::lock_guard lock(m_searchMutex);
        m_records = candidates;
        return;
    }
    ZRLogInfo(QStringLiteral("No search results with minimumScore >= %1 && editDistance <= %2 for query '%3'. Most "
                             "closely matching but ignored records: %4")
                  .arg(minimum)
                  .arg(ZRCrossRefSearchRequiredMinimumEditDistance)
                  .arg(text)
                  .arg(candidates.size()));
}

// Keeps one record for each entry of "results", in their order and without a score filter. Entries
// that did not match stay as well, because their "reason" is needed by
// doisFromCrossrefSearchResultRecords.
void ZRDataFetcherOperationCrossRefSearch::parseMatchResultRecords(const QJsonObject& answer)
{
    QList<QVariantMap> parsed;
    for (const QJsonValue& entry : answer.value(QStringLiteral("results")).toArray()) {
        const QVariantMap item = entry.toObject().toVariantMap();
        QVariantMap record;
        for (const char* key : {"text", "match", "reason", "score"}) {
            if (const QVariant value = crossRefSearchMember(item, QString::fromLatin1(key)); value.isValid())
                record.insert(QString::fromLatin1(key), value);
        }
        if (const QVariant doi = crossRefSearchMember(item, QStringLiteral("doi")); doi.isValid()) {
            // The DOI goes through zr::doiValue; if nothing is left of it, the record is kept
            // without the key.
            const QString value = zr::doiValue(doi.toString());
            if (!value.isEmpty())
                record.insert(QStringLiteral("doi"), value);
        }
        parsed.append(record);
    }
    if (parsed.isEmpty())
        return;
    ZRLogInfo(QStringLiteral("Parsed match result:\n%1").arg(parsed.size()));
    const std::lock_guard lock(m_searchMutex);
    m_records = parsed;
}

// Collects the distinct DOIs of matched records and returns nothing, rather than an empty set,
// when there are none. It relies on the "match" key that parseMatchResultRecords copies; records
// of a plain search lack it and count as not matched. failureReason receives the reason of the
// last unmatched record, even if other records matched, and is left alone if there is no unmatched
// one.
std::optional<QSet<QString>> ZRDataFetcherOperationCrossRefSearch::doisFromCrossrefSearchResultRecords(
    const QList<QVariantMap>& records, QString* failureReason)
{
    QSet<QString> dois;
    for (const QVariantMap& record : records) {
        if (record.value(QStringLiteral("match")).toBool()) {
            const QString doi = record.value(QStringLiteral("doi")).toString();
            if (!doi.isEmpty())
                dois.insert(doi);
        } else if (failureReason) {
            *failureReason = record.value(QStringLiteral("reason")).toString();
        }
    }
    if (dois.isEmpty())
        return std::nullopt;
    return dois;
}

// --- Fetcher

QString ZRDataFetcherCrossRefSearch::className() const
{
    return QStringLiteral("ZRDataFetcherCrossRefSearch");
}

QString ZRDataFetcherCrossRefSearch::name() const
{
    return QStringLiteral("CrossRef Metadata Search");
}

QString ZRDataFetcherCrossRefSearch::pluginOperationClass() const
{
    return QStringLiteral("ZRDataFetcherOperationCrossRefSearch");
}

// The base runs first, so the identifier and importance set here are the ones that stand.
void ZRDataFetcherCrossRefSearch::init()
{
    ZRDataFetcher::init();
    setIdentifier(ZRExternalIDSourceCrossrefSearch);
    setImportance(0.8);
}

// Returns 0 for "no request" and 6 for a search, and writes query only in the second case. The
// checks run from object kind over quality and changed properties to the amount of words
// available.
qint64 ZRDataFetcherCrossRefSearch::determineQueryInput(QString& query, const ZRManagedObject& object,
                                                        const QVariantMap& userInfo) const
{
    if (object.modelType() != 0)
        return 0;
    const auto* publication = dynamic_cast<const ZRPublication*>(&object);
    // Publications that are matched already, or whose quality is above 89, need no search.
    if (!publication || publication->matched() || publication->quality() > 89)
        return 0;
    const QStringList changed = userInfo.value(ZRTomelyPropertyKey).toStringList();
    // An empty or absent change list does not restrict anything. Otherwise one bibliographic name
    // is enough: a list of "notes" alone gives 0, "notes" with "year" goes on.
    if (!changed.isEmpty()) {
        static const QStringList bibliographic{
            QStringLiteral("title"),  QStringLiteral("attributed_title"), QStringLiteral("attributedTitle"),
            QStringLiteral("authors"), QStringLiteral("bundle"),          QStringLiteral("volume"),
            QStringLiteral("number"), QStringLiteral("pages"),            QStringLiteral("startpage"),
            QStringLiteral("endpage"), QStringLiteral("year")};
        if (std::none_of(changed.cbegin(), changed.cend(),
                         [](const QString& name) { return bibliographic.contains(name); }))
            return 0;
    }
    QStringList words = crossRefSearchTitleWords(publication->title());
    // Each detail is added as a single entry even if it contains blanks, so a journal name of four
    // words counts once in the check below.
    for (const QString& detail : {publication->firstAuthorLastName(), publication->bundleTitle(),
                                  publication->bundleAbbreviation(), publication->volume(), publication->number(),
                                  publication->startpage(), publication->endpage()}) {
        if (!detail.isEmpty())
            words.append(detail);
    }
    // Fewer than three entries are too vague to search for. A title of two words needs at least
    // one detail, such as a volume; the year does not count.
    if (words.size() < 3)
        return 0;
    QString input = zr::webQueryString(words.join(QLatin1Char(' ')));
    const QString year = publication->year();
    // The year is a parameter of its own, so its "&year=" is added after encoding; encoded with
    // the words, it would become part of the search text. crossRefSearchQueryWords looks for this
    // same marker, so both have to change together.
    if (!year.isEmpty())
        input += QStringLiteral("&year=") + zr::webQueryString(year);
    query = input;
    return 6;
}

// Starts a search without a library object and returns its operation, or null for a null query. An
// empty query that is not null still gets an operation, which then fails with errorNoQuery.
std::shared_ptr<ZRDataFetcherOperationCrossRefSearch> ZRDataFetcherCrossRefSearch::fetchDataForQuery(
    const QString& query, qint64 requestType, const std::shared_ptr<ZRDataFetcherOperationObserver>& observer)
{
    if (query.isNull())
        return nullptr;
    // shared_from_this requires that the fetcher is owned by a shared pointer. The fetcher also
    // acts as the operation's delegate; the observer is passed on as a weak pointer, so the caller
    // has to keep it alive.
    const auto self = std::static_pointer_cast<ZRDataFetcher>(shared_from_this());
    auto operation = std::make_shared<ZRDataFetcherOperationCrossRefSearch>(query, requestType, self, self, observer);
    startOperation(operation);
    return operation;
}

// Creates the operation for a library object. Unlike fetchDataForQuery, it sets neither query nor
// request type and does not start the operation.
std::shared_ptr<ZRDataFetcherOperation> ZRDataFetcherCrossRefSearch::makeOperation(
    const std::shared_ptr<ZRManagedObject>& object, const std::weak_ptr<ZROperationDelegate>& delegate,
    const std::weak_ptr<ZROperationObserver>& observer)
{
    return std::make_shared<ZRDataFetcherOperationCrossRefSearch>(
        object, std::static_pointer_cast<ZRDataFetcher>(shared_from_this()), delegate, observer);
}
