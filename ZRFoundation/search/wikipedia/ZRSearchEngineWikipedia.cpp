/*
 * Searches Wikipedia through the MediaWiki JSON API and turns each hit into a temporary
 * publication. In a run, fetchInfoForQuery builds the address, fetches it and checks the answer;
 * parseResultRecords then reads the same bytes into the operation's results and total. runQuery
 * reaches the same parser by a shorter way and leaves the operation's state alone. The API host
 * and the page host are configured separately, so the host that answers a search need not be the
 * one the records point to.
 */
#include "ZRFoundation/search/wikipedia/ZRSearchEngineWikipedia.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/files/web/ZRWebServiceConfiguration.h"
#include "ZRFoundation/foundation/ZRMutableStyledString.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/search/query/ZRQueryTerm.h"
#include "ZRFoundation/search/webapi/ZRWebAPIEngineSupport.h"
#include "platform/core/ZRLog.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QUrl>

namespace {

const QString wikipediaDefaultHost = QStringLiteral("en.wikipedia.org");

// The context is the operation's class name, spelled out because a free function has no class of
// its own; translations are looked up by this exact string.
QString wikipediaText(const char* text)
{
    return QCoreApplication::translate("ZRSearchEngineOperationWikipediaV2", text);
}

// Ends in "/", which wikipediaPageAddress relies on when it appends "wiki/" without a slash of its
// own.
QString wikipediaPageHome()
{
    return zr::web::serviceAddress(
        zr::web::configuredValueOr(ZRWikipediaPageHostKey, wikipediaDefaultHost), QStringLiteral("/"));
}

// The "query" object of a search answer; none when the data is no JSON
// object holding one (an error answer, a page of HTML).
std::optional<QJsonObject> wikipediaQueryObject(const QByteArray& data)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    // A top-level JSON array parses without error, so the object check is needed as well.
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue query = document.object().value(QStringLiteral("query"));
    if (!query.isObject())
        return std::nullopt;
    return query.toObject();
}

// The whole answer of the address, or none (with the reason logged) when the
// service gave no answer, an empty one, or one of an HTTP error status.
std::optional<QByteArray> wikipediaAnswerData(const QUrl& url)
{
    const ZRHTTPResult result
        = zr::webapi::sendServiceRequest(url, ZRSearchEngineOperationWikipediaV2::maximumAnswerSize);
    const int status = result.response.statusCode();
    // The body is trimmed only for this test: one of nothing but line breaks counts as empty,
    // while a usable answer is returned untouched.
    if (!result.error.isNull() || status < 200 || status >= 300 || result.data.trimmed().isEmpty()) {
        ZRLogWarning(QStringLiteral("Wikipedia search %1 answered %2 %3")
                         .arg(url.toString(QUrl::FullyEncoded), QString::number(status),
                             result.error.localizedDescription()));
        return std::nullopt;
    }
    return result.data;
}

} // namespace

// --- Engine

QString ZRSearchEngineWikipediaV2::className() const
{
    return QStringLiteral("ZRSearchEngineWikipediaV2");
}

QString ZRSearchEngineWikipediaV2::name() const
{
    return QStringLiteral("Wikipedia");
}

QString ZRSearchEngineWikipediaV2::pluginOperationClass() const
{
    return QStringLiteral("ZRSearchEngineOperationWikipediaV2");
}

void ZRSearchEngineWikipediaV2::setupPlugin()
{
    // The base class goes first so that the values set below are the ones that stand.
    ZRSearchEnginePlugin::setupPlugin();
    setAbbreviation(name());
    setIdentifier(ZRRepositoryIDSourceWPEDIA);
    // The authority is the host without scheme or path; a port in the configured value stays.
    setWebsite(QUrl(wikipediaPageHome()).authority());
    setQuality(75);
}

std::shared_ptr<ZRSearchEnginePluginOperation> ZRSearchEngineWikipediaV2::newSearchOperation(
    const QString& query, const QVariantMap& settings, const std::weak_ptr<ZROperationObserver>& observer)
{
    return std::make_shared<ZRSearchEngineOperationWikipediaV2>(query, settings, operationDelegate(), observer);
}

// --- Operation

ZRSearchEngineOperationWikipediaV2::ZRSearchEngineOperationWikipediaV2(const QString& query,
    const QVariantMap& settings, const std::weak_ptr<ZRSearchEngineOperationDelegate>& delegate,
    const std::weak_ptr<ZROperationObserver>& observer)
    : ZRSearchEnginePluginOperation(query, settings, delegate, observer)
{ }

QString ZRSearchEngineOperationWikipediaV2::className() const
{
    return QStringLiteral("ZRSearchEngineOperationWikipediaV2");
}

QString ZRSearchEngineOperationWikipediaV2::baseURL() const
{
    // The address must end in "srsearch=", because both callers append the escaped text directly.
    // Of each hit only the title is read later, so "srprop" asks for little else.
    return zr::webapi::serviceAddress(ZRWikipediaAPIHostKey, wikipediaDefaultHost,
        QStringLiteral("/w/api.php?format=json&action=query&list=search&srprop=timestamp&srsearch="));
}

QString ZRSearchEngineOperationWikipediaV2::encodedQuery()
{
    // The framework's text, but as one value: a typed "&" or "#" cannot add
    // parameters or end the address.
    const QString text = encodedQueryForTerm(parsedQuery());
    // The operation keeps the readable text and only the returned value is escaped: for "R&D" the
    // query is "R&D" and the address gets "R%26D".
    setQuery(text);
    return zr::webapi::queryValue(text);
}

QString ZRSearchEngineOperationWikipediaV2::fieldCodeForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    // Codes are compared in upper case, so "tiab" and "TIAB" are the same; without a term the code
    // is empty and the base class decides.
    const QString code = term ? term->fieldCode().toUpper() : QString();
    if (code == QLatin1String("TIAB")) {
        registerWarning(wikipediaText("No support for searching on title+abstract (TIAB), searching title instead."));
        return QStringLiteral("dc.title");
    }
    static const QSet<QString> allFields{QStringLiteral("ID"), QStringLiteral("1AU"), QStringLiteral("LASTAU"),
        QStringLiteral("CORP"), QStringLiteral("AB"), QStringLiteral("AD"), QStringLiteral("DP"), QStringLiteral("YR"),
        QStringLiteral("CY"), QStringLiteral("SO"), QStringLiteral("TA"), QStringLiteral("LA"), QStringLiteral("TS"),
        QStringLiteral("KW"), QStringLiteral("MAJR"), QStringLiteral("MH")};
    // These codes widen to a search of everything, with a warning, instead of failing: "ab"
    // becomes "AB", is found in the set and gives "cql.serverChoice".
    if (allFields.contains(code)) {
        registerWarningForFieldCode(term);
        return QStringLiteral("cql.serverChoice");
    }
    return ZRSearchEnginePluginOperation::fieldCodeForTerm(term);
}

QVariant ZRSearchEngineOperationWikipediaV2::fetchInfoForQuery()
{
    // All three values go into one arg() call, which does not scan inserted text again. With
    // chained calls the "%26" of an escaped "&" could be taken for a place marker. "R&D" at offset
    // 50 ends the address in "R%26D&sroffset=50".
    const QString address = QStringLiteral("%1%2&sroffset=%3").arg(baseURL(), encodedQuery(), QString::number(offset()));
    const QUrl url(address, QUrl::StrictMode);
    // A QUrl without a host can still be valid, hence the second test.
    if (!url.isValid() || url.host().isEmpty()) {
        setError(zr::webapi::urlNotCreatedError(className()));
        return {};
    }
    // An unreachable service or an error page is a failure, not a search
    // without hits.
    const std::optional<QByteArray> data = wikipediaAnswerData(url);
    // Checked before the answer is judged, so a run cancelled during the blocking request ends
    // without an error being set.
    if (isCancelled())
        return {};
    // An answer whose "query" object lists no hits passes this test and becomes an empty result,
    // not a failure.
    if (!data || !wikipediaQueryObject(*data)) {
        if (data)
            ZRLogWarning(QStringLiteral("The answer of %1 is no search answer").arg(url.toString(QUrl::FullyEncoded)));
        setError(zr::webapi::serviceUnavailableError(className()));
        return {};
    }
    return *data;
}

void ZRSearchEngineOperationWikipediaV2::parseResultRecords(const QVariant& records)
{
    qint64 total = 0;
    // No error is asked for, since fetchInfoForQuery has already reported an unusable answer. A
    // null variant gives empty data, which clears the results and sets the total to 0.
    const QList<std::shared_ptr<ZRPublication>> publications
        = parsedResultRecordsFromWikipediaJSONData(records.toByteArray(), &total, nullptr);
    setResults(publications);
    setTotalResultCount(total);
}

QList<std::shared_ptr<ZRPublication>> ZRSearchEngineOperationWikipediaV2::runQuery(const QString& text)
{
    // The text is escaped here because this path bypasses encodedQuery, which would also replace
    // the operation's query.
    const QUrl url(baseURL() + zr::webapi::queryValue(text), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return {};
    const std::optional<QByteArray> data = wikipediaAnswerData(url);
    return data ? parsedResultRecordsFromWikipediaJSONData(*data, nullptr, nullptr)
                : QList<std::shared_ptr<ZRPublication>>();
}

QList<std::shared_ptr<ZRPublication>> ZRSearchEngineOperationWikipediaV2::parsedResultRecordsFromWikipediaJSONData(
    const QByteArray& data, qint64* total, ZRError* error)
{
    QList<std::shared_ptr<ZRPublication>> publications;
    const std::optional<QJsonObject> query = wikipediaQueryObject(data);
    if (!query) {
        if (error)
            *error = zr::webapi::serviceUnavailableError(QStringLiteral("ZRSearchEngineOperationWikipediaV2"));
        if (total)
            *total = 0;
        return publications;
    }
    const QJsonArray hits = query->value(QStringLiteral("search")).toArray();
    for (const QJsonValue& hit : hits) {
        // The limit counts publications made, not hits read: entries that are empty or no objects
        // give none and do not use it up.
        if (publications.size() == maximumHits)
            break;
        if (const auto publication = zr::parseWikipediaRecord(hit.toObject().toVariantMap()))
            publications.append(publication);
    }
    if (total) {
        // The total may come as a number or as text. A number passes through qint64 because
        // QString::number would write the double 1234567 as "1.23457e+06"; a missing total becomes
        // an empty text and so 0.
        const QJsonValue hitsValue = query->value(QStringLiteral("searchinfo")).toObject().value(QStringLiteral("totalhits"));
        *total = zr::webapi::clampedTotal(
            hitsValue.isDouble() ? QString::number(static_cast<qint64>(hitsValue.toDouble())) : hitsValue.toString());
    }
    return publications;
}

std::shared_ptr<ZRPublication> zr::parseWikipediaRecord(
    const QVariantMap& hit, const std::shared_ptr<ZRPublication>& given)
{
    if (hit.isEmpty())
        return nullptr;
    // A given publication is filled in place and returned, its title, publisher, kind and
    // addresses overwritten.
    const auto publication = given ? given : ZRPublicationsController::newTemporaryPublicationOfType(400, 499);
    const QString title = hit.value(QStringLiteral("title")).toString();
    ZRMutableStyledString plain;
    plain.appendString(title);
    publication->setAttributedTitle(plain);
    publication->setAttributedSubtitle(plain);
    publication->setPublisher(QStringLiteral("Wikipedia"));
    publication->setKind(QCoreApplication::translate("ZRSearchEngineOperationWikipediaV2", "Wikipedia Entry"));
    // The address is built from the title read back from the publication, so the title must be set
    // before this line.
    const QString address = wikipediaPageAddress(publication->title());
    publication->setUrl(address);
    publication->setExternalURL(address, ZRRepositoryIDSourceWPEDIA);
    publication->setRepositoryID(address, ZRRepositoryIDSourceWPEDIA);
    return publication;
}

QString zr::wikipediaPageAddress(const QString& title)
{
    const bool escaped = std::any_of(title.begin(), title.end(), [](QChar c) {
        return c.isSpace() || c == QLatin1Char('?') || c == QLatin1Char('#') || c == QLatin1Char('%');
    });
    // Once one such character occurs the whole title is escaped: "Graph theory" becomes
    // "Graph%20theory" and "100%" becomes "100%25", while "Graph" stays as it is.
    const QString segment = escaped ? QString::fromLatin1(QUrl::toPercentEncoding(title)) : title;
    return wikipediaPageHome() + QStringLiteral("wiki/") + segment;
}
