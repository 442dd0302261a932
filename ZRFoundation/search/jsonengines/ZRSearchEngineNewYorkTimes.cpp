/*
 * Searches the New York Times article service and turns each document of its JSON answer into a
 * publication record. The engine class supplies identity, quality and stored settings, and creates
 * the operation, whose page loop leads to fetchQueryRange. That method encodes the query, fetches
 * one page and passes the whole answer to parseResultRecords, which feeds the documents to the
 * mapping functions in zr::nyt. Query terms end up in two places, a filter text and separate date
 * parameters; both are kept under m_timesMutex. The record identifier is derived from the path of
 * the article's address, so reading that path must give the same text by either of its two routes.
 */
#include "ZRFoundation/search/jsonengines/ZRJSONSearchEngines.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/files/web/ZRWebServiceConfiguration.h"
#include "ZRFoundation/foundation/Digests.h"
#include "ZRFoundation/foundation/StringExtensions.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/search/jsonengines/ZRJSONEngineSupport.h"
#include "ZRFoundation/search/query/ZRQueryTerm.h"
#include "ZRFoundation/search/webapi/ZRWebAPIEngineSupport.h"
#include "platform/core/ZRLog.h"

#include <QCoreApplication>

namespace {

// Shared by the three settings methods and defaultPageSize; a change of name would leave saved
// values unread.
const QString timesBatchSizeKey = QStringLiteral("batch_size");
const QString timesDefaultAPIHost = QStringLiteral("api.nytimes.com");
const QString timesDefaultWebHost = QStringLiteral("www.nytimes.com");
// Must match the parameter name that baseURL appends, "&api-key=", since loggableAddress is given
// this list for each address that goes to the log.
const QStringList timesSecretNames{QStringLiteral("api-key")};

// Unlike a bare host this ends in "/", which suits its use as the address of the newspaper itself
// in dictionaryToPublication.
QString timesWebHome()
{
    return zr::webapi::serviceAddress(ZRNewYorkTimesWebHostKey, timesDefaultWebHost, QStringLiteral("/"));
}

// The first letter of every word upper case, the others lower case.
QString timesCapitalised(const QString& text)
{
    // Lowering everything first means that the loop has just the word starts to change, and
    // bylines written wholly in capitals come out readable.
    QString result = text.toLower();
    bool wordStart = true;
    for (QChar& c : result) {
        // Digits count as part of a word, so in "3d" the digit uses up the word start and the "d"
        // stays lower case.
        if (c.isLetterOrNumber()) {
            if (wordStart)
                c = c.toUpper();
            wordStart = false;
        } else {
            // A space or hyphen opens a new word, other marks do not: "O'NEIL-SMITH" becomes
            // "O'neil-Smith".
            wordStart = c.isSpace() || c == QLatin1Char('-');
        }
    }
    return result;
}

} // namespace

// --- Engine

QString ZRSearchEngineNewYorkTimes::className() const
{
    return QStringLiteral("ZRSearchEngineNewYorkTimes");
}

QString ZRSearchEngineNewYorkTimes::name() const
{
    return QStringLiteral("New York Times");
}

QString ZRSearchEngineNewYorkTimes::pluginOperationClass() const
{
    return QStringLiteral("ZRSearchEngineOperationNewYorkTimes");
}

void ZRSearchEngineNewYorkTimes::setupPlugin()
{
    ZRSearchEnginePlugin::setupPlugin();
    setAbbreviation(QCoreApplication::translate("ZRSearchEngineNewYorkTimes", "NYT"));
    setIdentifier(ZRRepositoryIDSourceNYT);
    setWebsite(QUrl(timesWebHome()).authority());
    // Repeated as the fallback in parseResultRecord for a delegate that is gone; change both
    // together.
    setQuality(50);
}

void ZRSearchEngineNewYorkTimes::registerPrefs()
{
    ZRSearchEnginePlugin::registerPrefs();
    zr::webapi::registerDefaultPreference(*this, timesBatchSizeKey, QStringLiteral("30"));
}

void ZRSearchEngineNewYorkTimes::restoreConfiguration()
{
    zr::webapi::restoreTextSettings(*this, {timesBatchSizeKey});
}

void ZRSearchEngineNewYorkTimes::saveConfiguration()
{
    zr::webapi::saveTextSettings(*this, {timesBatchSizeKey});
}

// The delegate goes in as a weak pointer and may expire before the operation ends, which is why
// parseResultRecord tests it before use.
std::shared_ptr<ZRSearchEnginePluginOperation> ZRSearchEngineNewYorkTimes::newSearchOperation(
    const QString& query, const QVariantMap& settings, const std::weak_ptr<ZROperationObserver>& observer)
{
    return std::make_shared<ZRSearchEngineOperationNewYorkTimes>(query, settings, operationDelegate(), observer);
}

// --- Operation

ZRSearchEngineOperationNewYorkTimes::ZRSearchEngineOperationNewYorkTimes(const QString& query,
    const QVariantMap& settings, const std::weak_ptr<ZRSearchEngineOperationDelegate>& delegate,
    const std::weak_ptr<ZROperationObserver>& observer)
    : ZRSearchEnginePluginOperation(query, settings, delegate, observer)
{ }

QString ZRSearchEngineOperationNewYorkTimes::className() const
{
    return QStringLiteral("ZRSearchEngineOperationNewYorkTimes");
}

// Returns a template in which %1 stands for the filter and %2 for the page number. No page size is
// sent to the service. The key is added when one is configured and otherwise left out entirely.
QString ZRSearchEngineOperationNewYorkTimes::baseURL() const
{
    QString address = zr::webapi::serviceAddress(
        ZRNewYorkTimesAPIHostKey, timesDefaultAPIHost, QStringLiteral("/svc/search/v2/articlesearch.json?fq=%1&sort=newest&page=%2"));
    if (const QString key = zr::web::configuredSecret(ZRNewYorkTimesAPIKeySecret); !key.isEmpty())
        address += QStringLiteral("&api-key=") + zr::webapi::queryValue(key);
    return address;
}

quint64 ZRSearchEngineOperationNewYorkTimes::defaultPageSize() const
{
    return static_cast<quint64>(zr::webapi::positiveSetting(searchOperationDelegate().get(), timesBatchSizeKey, 30));
}

// Builds the filter and, as a side effect of encoding the terms, the date parameters. It runs
// again for each page, so the state from the previous run is cleared first; otherwise the dates
// would pile up in the address.
QString ZRSearchEngineOperationNewYorkTimes::encodedQuery()
{
    {
        // Held for this block alone, because searchTermForTerm locks the same mutex when it meets
        // a date.
        std::lock_guard lock(m_timesMutex);
        m_additionalParameters = QString();
    }
    const QString text = encodedQueryForTerm(parsedQuery());
    setQuery(text);
    // From here the members are read directly. Calling additionalParameters() would lock the mutex
    // a second time in the same thread. The returned string is complete before the lock is
    // released.
    std::lock_guard lock(m_timesMutex);
    m_filterText = text;
    // The filter is one escaped value, so "&" or "=" typed in a term cannot
    // add parameters; the date parameters were escaped as they were made.
    return zr::webapi::queryValue(text) + m_additionalParameters;
}

// Gives the filter as it was before escaping, from the latest encodedQuery call; until then it is
// whatever the member started with.
QString ZRSearchEngineOperationNewYorkTimes::filterText() const
{
    std::lock_guard lock(m_timesMutex);
    return m_filterText;
}

QString ZRSearchEngineOperationNewYorkTimes::additionalParameters() const
{
    std::lock_guard lock(m_timesMutex);
    return m_additionalParameters;
}

QString ZRSearchEngineOperationNewYorkTimes::operatorStringForTerm(const std::shared_ptr<ZRQueryTerm>&)
{
    return QStringLiteral(" AND ");
}

// Returns the filter part for one term. A null term gives a null string, while a date or a code
// without a case here gives an empty one that is not null.
QString ZRSearchEngineOperationNewYorkTimes::searchTermForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    if (!term)
        return QString();
    const QString text = leftOperandText(term);
    const QString code = term->fieldCode();
    // Puts the text in quotation marks and parentheses behind the field name, so several words are
    // searched as one phrase: "TI" with the text moon landing gives headline:("moon landing").
    const auto filter = [&text](const char* field) {
        return QString::fromLatin1(field) + QStringLiteral("(\"%1\")").arg(text);
    };
    // A plain word is searched like the all-fields code.
    if (code.isEmpty() || code == QLatin1String("ALL"))
        return text;
    if (code == QLatin1String("AU"))
        return filter("persons.contains:");
    if (code == QLatin1String("TI"))
        return filter("headline:");
    if (code == QLatin1String("SO") || code == QLatin1String("PB"))
        return filter("source.contains:");
    if (code == QLatin1String("AB"))
        return filter("body:");
    // A date range is written with a hyphen between its ends. For "2001-2003" the begin becomes
    // "20010101" and the end "20031231"; for "2001" alone the end is "20011231".
    if (code == QLatin1String("DP")) {
        const QStringList parts = text.split(QLatin1Char('-'));
        QString begin = parts.first().trimmed();
        if (begin.size() <= 4)
            begin += QStringLiteral("0101");
        // A begin that does not have eight characters by now adds no date parameters, so such a
        // term does not limit the search.
        if (begin.size() == 8) {
            QString end = parts.size() >= 2 ? parts.at(1).trimmed() : parts.first().trimmed() + QStringLiteral("1231");
            // The service reads eight-digit dates only: a year alone ends
            // on its last day.
            if (end.size() == 4)
                end += QStringLiteral("1231");
            std::lock_guard lock(m_timesMutex);
            // The values are escaped here because encodedQuery appends this text as it stands,
            // with "&" and "=" working as separators.
            m_additionalParameters += QStringLiteral("&begin_date=%1&end_date=%2")
                                          .arg(zr::webapi::queryValue(begin), zr::webapi::queryValue(end));
        }
    }
    // Dates leave an empty filter part, since their effect lies in the parameters added above.
    return QString(QLatin1String(""));
}

void ZRSearchEngineOperationNewYorkTimes::performOperation()
{
    zr::jsonengines::runPageLoop(
        *this, zr::jsonengines::loggableAddress(QUrl(baseURL()), timesSecretNames), false);
}

void ZRSearchEngineOperationNewYorkTimes::fetchQueryRange(std::pair<quint64, quint64> range)
{
    const quint64 page = range.first / 10 + 1;
    const QString address = baseURL().arg(encodedQuery(), QString::number(page));
    // Strict parsing refuses a malformed address rather than mending it, and the host test catches
    // one that is valid but leads nowhere.
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        ZRLogWarning(QStringLiteral("Could not create URL for query: %1 (%2)").arg(query(), encodedQuery()));
        setError(zr::webapi::urlNotCreatedError(className()));
        return;
    }
    ZRLogInfo(QStringLiteral("JSON URL: %1").arg(zr::jsonengines::loggableAddress(url, timesSecretNames)));
    const zr::jsonengines::JSONAnswer answer = zr::jsonengines::fetchJSONAnswer(url);
    if (answer.transfer.data.isEmpty()) {
        // An error from the transfer says more than the general one, so it is preferred when there
        // is one.
        setError(answer.transfer.error.isNull() ? zr::webapi::serviceUnavailableError(className()) : answer.transfer.error);
        return;
    }
    if (answer.parseError.error != QJsonParseError::NoError || !answer.document.isObject()) {
        setError(ZRError(QStringLiteral("QJsonParseError"), answer.parseError.error, answer.parseError.errorString()));
        return;
    }
    // Cancelled while the transfer ran: the answer is dropped before the count or the results
    // change.
    if (isCancelled())
        return;
    const QJsonObject object = answer.document.object();
    // Each missing level reads as an empty object, so an answer without "response" or "meta" ends
    // as an undefined value and is caught below.
    const QJsonValue hits
        = object.value(QLatin1String("response")).toObject().value(QLatin1String("meta")).toObject().value(QLatin1String("hits"));
    if (hits.isUndefined() || hits.isNull())
        return;
    // A count of zero needs no check of its own, because an empty "docs" list adds no results. The
    // whole answer is passed on, as parseResultRecords finds the list itself.
    setTotalResultCount(zr::jsonengines::countValue(hits));
    parseResultRecords(QVariant::fromValue(object));
}

// Expects the complete answer object, not the list of documents. Records parsed before a
// cancellation are still appended.
void ZRSearchEngineOperationNewYorkTimes::parseResultRecords(const QVariant& records)
{
    const QJsonArray documents
        = records.value<QJsonObject>().value(QLatin1String("response")).toObject().value(QLatin1String("docs")).toArray();
    QList<std::shared_ptr<ZRPublication>> parsed;
    // A service answering more documents than a page holds adds no more.
    const quint64 limit = std::max<quint64>(defaultPageSize(), 10);
    for (const QJsonValue& document : documents) {
        if (isCancelled() || static_cast<quint64>(parsed.size()) >= limit)
            break;
        if (!document.isObject())
            continue;
        if (auto publication = parseResultRecord(QVariant::fromValue(document.toObject())))
            parsed.append(publication);
    }
    if (!parsed.isEmpty())
        appendResults(parsed);
}

std::shared_ptr<ZRPublication> ZRSearchEngineOperationNewYorkTimes::parseResultRecord(const QVariant& record)
{
    const QJsonObject document = record.value<QJsonObject>();
    if (document.isEmpty() || isCancelled())
        return nullptr;
    const auto delegate = searchOperationDelegate();
    const auto publication = zr::nyt::dictionaryToPublication(document, delegate ? delegate->quality() : 50);
    // finishedResultRecord can ask about cancellation through this callback, which is valid as
    // long as the operation exists.
    return zr::webapi::finishedResultRecord(publication, [this] { return isCancelled(); });
}

// --- Document mapping

namespace zr::nyt {

// Maps one document to a new record, skipping fields that are missing or of the wrong kind.
// Nothing here depends on the operation, so any document object can be mapped with a quality of
// the caller's choice.
std::shared_ptr<ZRPublication> dictionaryToPublication(const QJsonObject& document, qint64 quality)
{
    auto publication = zr::webapi::newResultRecord(quality);
    ZRPublication& p = *publication;
    p.setType(400);
    p.setSubtype(499);
    const QString byline = bylineFromNode(document);
    const QJsonValue headline = document.value(QLatin1String("headline"));
    if (headline.isObject())
        if (const QString title = zr::jsonengines::textValue(headline.toObject().value(QLatin1String("main")));
            !title.isEmpty())
            p.setAttributedTitle(ZRAttributedString(title));
    if (const QJsonValue snippet = document.value(QLatin1String("snippet")); snippet.isString())
        p.setSummary(snippet.toString());
    if (const QJsonValue address = document.value(QLatin1String("web_url"));
        address.isString() && !address.toString().isEmpty()) {
        // Both dictionaries come from the same address: one keeps it whole as the link, the other
        // reduces it to a short identifier.
        p.setTempURLDict(URLDictionaryFromNYTURLString(address.toString()));
        p.setTempRepositoryDict(repositoryDictionaryFromNYTURLString(address.toString()));
    }
    if (!byline.isEmpty()) {
        const QVariantList authors = arrayOfAuthorDictionariesFromNYTByline(byline);
        // A byline that yields no author is kept as subtitle rather than lost. This happens, for
        // instance, when bylineFromNode had to fall back on a source name such as "Reuters".
        if (authors.isEmpty())
            p.setAttributedSubtitle(ZRAttributedString(byline));
        else
            p.setTempAuthorArray(authors);
    }
    // The bundle is the newspaper itself and is the same for each article, so nothing in it is
    // read from the document.
    p.setTempBundleDict(QVariantMap{{QStringLiteral("title"), QStringLiteral("The New York Times")},
        {QStringLiteral("abbreviation"), QStringLiteral("NY Times")},
        {QStringLiteral("publisher"), QStringLiteral("The New York Times Company")}, {QStringLiteral("year"), 1851},
        {QStringLiteral("url"), timesWebHome()}});
    return publication;
}

// Prefers the byline's "original" text and falls back on "source". An original that is an empty
// string still wins, and the record then gets neither author nor subtitle from here.
QString bylineFromNode(const QJsonObject& document)
{
    const QJsonValue byline = document.value(QLatin1String("byline"));
    if (byline.isObject())
        if (const QJsonValue original = byline.toObject().value(QLatin1String("original")); original.isString())
            return original.toString();
    if (const QJsonValue source = document.value(QLatin1String("source")); source.isString())
        return source.toString();
    return QString();
}

// Treats the byline as one institutional name without splitting it into persons: "By STAFF
// REPORTERS" gives the single name "By Staff Reporters". Text that does not start with "By ", or
// has nothing after it, gives an empty list, which the caller takes as a sign to use the subtitle.
QVariantList arrayOfAuthorDictionariesFromNYTByline(const QString& byline)
{
    QVariantList authors;
    if (byline.startsWith(QLatin1String("By ")) && byline.size() > 3)
        authors.append(QVariantMap{{QStringLiteral("dc:creator"),
            QVariantMap{{QStringLiteral("lastName"), timesCapitalised(byline)}, {QStringLiteral("institutional"), true}}}});
    return authors;
}

QVariantMap URLDictionaryFromNYTURLString(const QString& address)
{
    if (address.isEmpty())
        return {};
    return QVariantMap{{ZRRepositoryIDSourceNYT, address}};
}

namespace {

// Accepts characters that QUrl::path() returns unchanged. "%" is missing on purpose of that rule,
// since path() decodes escapes; "?" and "#" are missing because they end the path and are handled
// by the caller.
bool isPathCharacter(char16_t c)
{
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))
        return true;
    switch (c) {
    case u'-': case u'.': case u'_': case u'~': case u'/': case u'!': case u'$': case u'&': case u'\'':
    case u'(': case u')': case u'*': case u'+': case u',': case u';': case u'=': case u':': case u'@':
        return true;
    default:
        return false;
    }
}

// QUrl(address).path(), read by hand where the address is plain (an http or
// https address of a host name and a path, query and fragment of characters
// that need no escaping, no dot segments): every document of an answer has
// one, and parsing each as a QUrl costs more than the rest of its reading.
// Any other address goes through QUrl.
QString addressPath(const QString& address)
{
    const QStringView text(address);
    qsizetype start = 0;
    if (text.startsWith(QLatin1String("https://")))
        start = 8;
    else if (text.startsWith(QLatin1String("http://")))
        start = 7;
    else
        return QUrl(address).path();
    qsizetype i = start;
    // Marks where the current part of the host name begins. A dot found right there means an empty
    // part, as in "a..b", and the address is left to QUrl.
    qsizetype labelStart = start;
    for (; i < text.size() && text.at(i) != u'/'; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == u'.') {
            if (i == labelStart)
                return QUrl(address).path();
            labelStart = i + 1;
        } else if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-')) {
            return QUrl(address).path();
        }
    }
    // A host without a path, a name ending in a dot and encoded names go
    // through QUrl.
    if (i == start || i == text.size() || labelStart == i
        || text.mid(start, i - start).contains(QLatin1String("xn--"), Qt::CaseInsensitive))
        return QUrl(address).path();
    const qsizetype pathStart = i;
    qsizetype pathEnd = -1;
    for (; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        // The first "?" or "#" ends the path, yet the scan goes on, since a character further
        // along may still call for QUrl.
        if ((c == u'?' || c == u'#') && pathEnd < 0) {
            pathEnd = i;
            continue;
        }
        if (!isPathCharacter(c) && c != u'?')
            return QUrl(address).path();
        // A dot right after a slash may start a "." or ".." segment. Names such as "/.x" are sent
        // to QUrl as well, which costs time but does not change the result.
        if (pathEnd < 0 && c == u'.' && text.at(i - 1) == u'/')
            return QUrl(address).path();
    }
    if (pathEnd < 0)
        pathEnd = text.size();
    return text.mid(pathStart, pathEnd - pathStart).toString();
}

} // namespace

// Makes the identifier from the first eight characters of the digest of the path without its
// leading slash. Scheme, host, query and fragment play no part, so links to one article that
// differ in these share an identifier. Any change in how the path is read would give known
// articles new identifiers.
QVariantMap repositoryDictionaryFromNYTURLString(const QString& address)
{
    QString path = addressPath(address);
    if (path.startsWith(QLatin1Char('/')))
        path = path.mid(1);
    // An address without a path, such as a bare home page, gets a null string; a digest of nothing
    // would give all such addresses the same identifier.
    return QVariantMap{{ZRRepositoryIDSourceNYT, path.isEmpty() ? QString() : zr::md5DigestString(path).left(8)}};
}

} // namespace zr::nyt
