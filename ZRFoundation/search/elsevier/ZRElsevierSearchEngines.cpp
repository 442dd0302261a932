/*
 * Translates a parsed query into the expression syntax of Scopus or ScienceDirect, fetches one
 * page of results as XML and turns its entries into publications. An engine owns the API client
 * and the two stored settings, page size and proxy use; its operations reach both through their
 * delegate. In a fetch, the shared operation base builds the query text, calls the client and
 * records the total, and a later parsing call takes the returned document apart. The Scopus and
 * ScienceDirect subclasses supply field names, special query leaves and the record parser.
 * Operations of one engine share its client, so a view lowered for one applies to the others too.
 */
#include "ZRFoundation/search/elsevier/ZRElsevierSearchEngines.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/files/ZRNetworkStatusController.h"
#include "ZRFoundation/files/web/ZRWebServiceConfiguration.h"
#include "ZRFoundation/foundation/Conversions.h"
#include "ZRFoundation/foundation/Filtering.h"
#include "ZRFoundation/foundation/RegexParsing.h"
#include "ZRFoundation/foundation/StringExtensions.h"
#include "ZRFoundation/foundation/WebText.h"
#include "ZRFoundation/import/core/ZRImportText.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/search/elsevier/ZRElsevierXMLParsers.h"
#include "ZRFoundation/search/query/ZRQueryTerm.h"
#include "ZRFoundation/search/query/ZRQueryTermFieldCodes.h"
#include "ZRFoundation/search/webapi/ZRWebAPIEngineSupport.h"
#include "platform/core/ZRLocked.h"
#include "platform/core/ZRLog.h"
#include "platform/xml/ZRXMLElement.h"

#include <QCoreApplication>
#include <QDate>
#include <QRegularExpression>

#include <algorithm>

namespace {

QString elsevierEngineText(const char* context, const char* text)
{
    return QCoreApplication::translate(context, text);
}

// "F(a) OR F(b)" for the values, sorted so the same values give the same text.
QString elsevierAlternatives(const QString& field, QStringList values)
{
    // Several descriptions can lead to the same value, which must appear once. The sort then makes
    // the text independent of the order in which the caller's table was walked.
    values.removeDuplicates();
    std::sort(values.begin(), values.end());
    // The separator closes one bracket and opens the next: field F with a, b and c joins to "a) OR
    // F(b) OR F(c", and the outer pattern adds "F(" and ")". An empty list would give "F()", so
    // callers test for that first.
    return QStringLiteral("%1(%2)").arg(field, values.join(QStringLiteral(") OR %1(").arg(field)));
}

// A value the service reads as a pattern or phrase goes as typed.
bool elsevierHasPatternCharacters(const QString& value)
{
    // Built once and shared by later calls. A double quote, question mark, asterisk or curly
    // bracket anywhere in the value is enough to match.
    static const QRegularExpression pattern(QStringLiteral("[\"?*{}]"));
    return value.contains(pattern);
}

// An empty field means a search without field restriction, so the value stands bare. Both texts go
// in through one arg() call, which keeps a "%1" or "%2" typed by the user from being taken for a
// placeholder.
QString elsevierFieldWrapped(const QString& field, const QString& value)
{
    return field.isEmpty() ? value : QStringLiteral("%1(%2)").arg(field, value);
}

} // namespace

// --- Engines

ZRElsevierSearchEngine::ZRElsevierSearchEngine(std::shared_ptr<ZRElsevierAPIClient> client)
    : m_apiClient(std::move(client))
{ }

// Follows the client's current view rather than a fixed figure: 90 at first, 50 once the client
// has fallen back to the standard view. The base class's value serves when no client is set.
qint64 ZRElsevierSearchEngine::quality() const
{
    const auto client = apiClient();
    return client ? client->responseQuality() : ZRSearchEnginePlugin::quality();
}

void ZRElsevierSearchEngine::registerPrefs()
{
    ZRSearchEnginePlugin::registerPrefs();
    const auto client = apiClient();
    // The default comes from the client's virtual method, so Scopus registers "25" and
    // ScienceDirect "30". It is stored as text, the form defaultPageSize() of the operation
    // parses.
    zr::webapi::registerDefaultPreference(
        *this, batchSizeKey, QString::number(client ? client->defaultPageSize() : ZRElsevierAPIClient::classDefaultPageSize));
    zr::webapi::registerDefaultPreference(*this, useProxyKey, QStringLiteral("NO"));
}

void ZRElsevierSearchEngine::restoreConfiguration()
{
    // The key list here and in saveConfiguration() must stay the same, or a setting would be saved
    // without being restored, or the reverse.
    zr::webapi::restoreTextSettings(*this, {batchSizeKey, useProxyKey});
}

void ZRElsevierSearchEngine::saveConfiguration()
{
    zr::webapi::saveTextSettings(*this, {batchSizeKey, useProxyKey});
}

void ZRElsevierSearchEngine::setPreference(const QVariant& value, const QString& key)
{
    // A page size can change from outside the settings view, as when a Scopus fetch writes back a
    // lowered one. The text in a loaded view is updated too, so that it does not go on showing the
    // old number.
    if (key == batchSizeKey)
        if (const auto view = std::dynamic_pointer_cast<ZRWebAPIEngineSettingsView>(loadedSettingsView()))
            view->setTextForKey(key, value.toString());
    ZRSearchEnginePlugin::setPreference(value, key);
}

// Hands out a shared pointer read under the mutex. A caller keeps its client alive for the length
// of a request even if setApiClient() installs another meanwhile, so take the pointer once and use
// that copy.
std::shared_ptr<ZRElsevierAPIClient> ZRElsevierSearchEngine::apiClient() const
{
    return zr::lockedValue(m_clientMutex, m_apiClient);
}

void ZRElsevierSearchEngine::setApiClient(std::shared_ptr<ZRElsevierAPIClient> client)
{
    zr::setLockedValue(m_clientMutex, m_apiClient, std::move(client));
}

std::shared_ptr<ZRSearchEngineAPIClientProtocol> ZRElsevierSearchEngine::searchAPIClient() const
{
    return apiClient();
}

// Null when the engine's operation delegate does not offer an API client. An operation created
// with a null delegate reports missing parameters when it fetches.
std::shared_ptr<ZRSearchEngineOperationWithAPIClientDelegate> ZRElsevierSearchEngine::apiClientDelegate()
{
    return std::dynamic_pointer_cast<ZRSearchEngineOperationWithAPIClientDelegate>(operationDelegate());
}

// Starts with the complete view. The client itself drops to the standard view after an
// authorization refusal and stays there, which is why one client is kept for the engine's life
// instead of one per search.
ZRSearchEngineScopus::ZRSearchEngineScopus()
    : ZRElsevierSearchEngine(std::make_shared<ZRScopusAPIClient>(ZRElsevierAPIResponseViewComplete))
{ }

QString ZRSearchEngineScopus::className() const
{
    return QStringLiteral("ZRSearchEngineScopus");
}

QString ZRSearchEngineScopus::name() const
{
    return QStringLiteral("Scopus");
}

// The same text the operation's own className() returns; change both together.
QString ZRSearchEngineScopus::pluginOperationClass() const
{
    return QStringLiteral("ZRSearchEngineOperationScopus");
}

void ZRSearchEngineScopus::setupPlugin()
{
    ZRSearchEnginePlugin::setupPlugin();
    setAbbreviation(name());
    setIdentifier(ZRRepositoryIDSourceSCOPUS);
    setWebsite(QStringLiteral("www.scopus.com"));
    // Equals the client's figure for the complete view. While a client is set, quality() answers
    // from the client and not from here.
    setQuality(90);
}

std::shared_ptr<ZRSearchEnginePluginOperation> ZRSearchEngineScopus::newSearchOperation(
    const QString& query, const QVariantMap& settings, const std::weak_ptr<ZROperationObserver>& observer)
{
    return std::make_shared<ZRSearchEngineOperationScopus>(query, settings, apiClientDelegate(), observer);
}

ZRSearchEngineScienceDirect::ZRSearchEngineScienceDirect()
    : ZRElsevierSearchEngine(std::make_shared<ZRScienceDirectAPIClient>(ZRElsevierAPIResponseViewComplete))
{ }

QString ZRSearchEngineScienceDirect::className() const
{
    return QStringLiteral("ZRSearchEngineScienceDirect");
}

QString ZRSearchEngineScienceDirect::name() const
{
    return QStringLiteral("ScienceDirect");
}

QString ZRSearchEngineScienceDirect::pluginOperationClass() const
{
    return QStringLiteral("ZRSearchEngineOperationScienceDirect");
}

void ZRSearchEngineScienceDirect::setupPlugin()
{
    ZRSearchEnginePlugin::setupPlugin();
    setAbbreviation(name());
    setIdentifier(ZRRepositoryIDSourceSCIENCEDIRECT);
    setWebsite(QStringLiteral("www.sciencedirect.com"));
    setQuality(90);
}

std::shared_ptr<ZRSearchEnginePluginOperation> ZRSearchEngineScienceDirect::newSearchOperation(
    const QString& query, const QVariantMap& settings, const std::weak_ptr<ZROperationObserver>& observer)
{
    return std::make_shared<ZRSearchEngineOperationScienceDirect>(query, settings, apiClientDelegate(), observer);
}

// --- Shared operation

ZRElsevierSearchOperation::ZRElsevierSearchOperation(const QString& query, const QVariantMap& settings,
    const std::weak_ptr<ZRSearchEngineOperationDelegate>& delegate, const std::weak_ptr<ZROperationObserver>& observer)
    : ZRSearchEnginePluginOperation(query, settings, delegate, observer)
{ }

// Read afresh for each fetch, so a changed proxy setting takes effect with the next page. A null
// result leaves the service address unwrapped; otherwise the template comes from the shared
// network status controller.
QString ZRElsevierSearchOperation::proxyTemplate() const
{
    const auto delegate = searchOperationDelegate();
    const QVariant useProxy = delegate ? delegate->preferenceForKey(ZRElsevierSearchEngine::useProxyKey) : QVariant();
    if (!zr::xml::startsWithTruth(useProxy.toString()))
        return QString();
    return ZRNetworkStatusController::sharedNetworkStatusController()->ezproxyTemplate();
}

QString ZRElsevierSearchOperation::baseURL() const
{
    return clientBaseURL(proxyTemplate());
}

// Zero stands for "no usable setting", and the client replaces it with its own default. " 50 "
// gives 50, while "abc", "-5" and a missing delegate all give 0, since a failed conversion also
// yields 0.
quint64 ZRElsevierSearchOperation::defaultPageSize() const
{
    const auto delegate = searchOperationDelegate();
    const QVariant size = delegate ? delegate->preferenceForKey(ZRElsevierSearchEngine::batchSizeKey) : QVariant();
    const qint64 value = size.toString().trimmed().toLongLong();
    return value > 0 ? static_cast<quint64>(value) : 0;
}

// Rebuilds the query from the parsed terms on each call and returns it ready to stand as the
// "query" value of the address. The plain text is kept through setQuery() as a side effect, so
// query() afterwards holds the service's syntax. A query that translates to nothing gives a null
// text, for which the client makes no request and sets no error.
QString ZRElsevierSearchOperation::encodedQuery()
{
    {
        // Clearing first keeps a second call, for example for the next page, from adding another
        // sort parameter to the one left by the previous call. Each lock is confined to its block
        // because additionalParameters() takes the same mutex further down.
        std::lock_guard lock(m_elsevierMutex);
        m_additionalParameters = QString();
        m_additionalParameters.reserve(1024);
    }
    const QString text = encodedQueryForTerm(parsedQuery()).trimmed();
    setQuery(text);
    const QString sort = sortOrderString();
    {
        std::lock_guard lock(m_elsevierMutex);
        m_additionalParameters += sort;
    }
    if (text.isEmpty())
        return QString();
    // Only the query text is escaped. The parameters are appended afterwards so that the "&" in
    // "&sort=relevancy" still separates parameters instead of becoming part of the query.
    return zr::webQueryString(text) + additionalParameters().trimmed();
}

// The surrounding spaces belong to the operator. NOT is written " AND NOT ", the form these
// services use to exclude the right-hand term. A null term is mapped to -1 and, like an unlisted
// type, gives a null text.
QString ZRElsevierSearchOperation::operatorStringForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    switch (term ? static_cast<int>(term->operatorType()) : -1) {
    case ZRQueryTermOperatorTypeAND:
        return QStringLiteral(" AND ");
    case ZRQueryTermOperatorTypeOR:
        return QStringLiteral(" OR ");
    case ZRQueryTermOperatorTypeNOT:
        return QStringLiteral(" AND NOT ");
    default:
        return QString();
    }
}

// Sort order 1 sends no parameter and leaves the order to the service; every other value asks for
// relevance.
QString ZRElsevierSearchOperation::sortOrderString() const
{
    return sortOrder() == 1 ? QStringLiteral("") : QStringLiteral("&sort=relevancy");
}

bool ZRElsevierSearchOperation::isYearCode(const QString& code)
{
    return code == ZRQueryTermFieldCodeYear || code == ZRQueryTermFieldCodePublishedYear
        || code == ZRQueryTermFieldCodeConferenceYear;
}

// Terms with these codes have their value shaped as a person's name by authorTermForString(). "GA"
// is absent, so a group name passes through as ordinary text even where its field is an author
// field.
bool ZRElsevierSearchOperation::isAuthorCode(const QString& code)
{
    static const QStringList codes{QStringLiteral("AU"), QStringLiteral("1AU"), QStringLiteral("LAU"),
        ZRQueryTermFieldCodeLastAuthorAlternative, QStringLiteral("ED"), QStringLiteral("CORP")};
    return codes.contains(code);
}

// Gives a comparison instead of the usual field(value) form: a range when the value has a
// separator after its first year, otherwise an equality. The text is null for a term that is not
// about years and empty when no year can be read from the value.
QString ZRElsevierSearchOperation::yearTermForTerm(const std::shared_ptr<ZRQueryTerm>& term) const
{
    if (!term || !isYearCode(term->fieldCode()))
        return QString();
    const QString value = leftOperandText(term);
    const QString field = yearFieldName();
    const zr::YearRange range = zr::yearRangeValue(value);
    if (range.location >= 0) {
        // The first year must be followed directly by "-" or ":" to count as a range. A lone
        // "2010" fails this test and goes on to the equality below.
        const QRegularExpression ranged(QStringLiteral("%1[-:]").arg(range.location));
        if (value.contains(ranged)) {
            const qint64 first = range.location;
            // A length of 0 marks an open range, which ends with the current year. Otherwise
            // location 2010 with length 5 gives 2015, and since both comparisons are strict the
            // bounds are widened by one: "PUBYEAR > 2009 AND PUBYEAR < 2016".
            const qint64 last = range.length != 0 ? first + range.length : QDate::currentDate().year();
            // Both bounds must hold: the service reads two conditions without
            // an operator between them differently.
            return QStringLiteral("%1 > %2 AND %1 < %3").arg(field).arg(first - 1).arg(last + 1);
        }
    }
    const QString year = zr::yearValue(value);
    if (!year.isEmpty())
        return QStringLiteral("%1 = %2").arg(field, year);
    return QStringLiteral("");
}

// Turns one leaf of the query into service syntax. Year terms leave early with a comparison,
// author terms get their name shaped, and the remaining terms are first offered to the subclass,
// which may return a finished leaf or merely change the value. What is left is wrapped in the
// field from fieldCodeForTerm().
QString ZRElsevierSearchOperation::searchTermForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    if (!term)
        return QString();
    const QString code = term->fieldCode();
    if (isYearCode(code))
        return yearTermForTerm(term);
    QString value = leftOperandText(term);
    bool handled = false;
    if (isAuthorCode(code)) {
        value = authorTermForString(value);
    } else if (const QString leaf = specialLeafForTerm(term, value, handled); !leaf.isNull()) {
        // The test is for null, not for empty: an empty leaf is a final answer, which
        // ScienceDirect gives for an unknown publication type. A null leaf continues with the
        // value, which the subclass may have rewritten in place.
        return leaf;
    } else if (!handled && !elsevierHasPatternCharacters(value) && term->shouldCanonicalizeSearchTerm()) {
        // Skipped when the subclass has set "handled", because identifiers and type names must
        // keep their spelling, and for quoted or wildcard values, whose special characters carry
        // meaning.
        value = zr::canonicalStringValueLowerCase(value, false);
    }
    // This call can register a warning for the term, so it belongs here once per leaf and not in a
    // trial lookup.
    return elsevierFieldWrapped(fieldCodeForTerm(term), value);
}

// The recognised identifier must equal the whole value, so a phrase that merely contains a DOI is
// not taken for one. Callers test the result with isNull() and then try their own identifier
// forms.
QString ZRElsevierSearchOperation::identifierFieldName(const QString& value)
{
    if (const QString doi = zr::doiValue(value); !doi.isEmpty() && doi == value)
        return QStringLiteral("DOI");
    if (const QString isbn = zr::import::isbnValue(value); !isbn.isEmpty() && isbn == value)
        return QStringLiteral("ISBN");
    if (const QString issn = zr::import::issnValue(value); !issn.isEmpty() && issn == value)
        return QStringLiteral("ISSN");
    return QString();
}

QString ZRElsevierSearchOperation::additionalParameters() const
{
    return zr::lockedValue(m_elsevierMutex, m_additionalParameters);
}

std::shared_ptr<ZRSearchEngineOperationWithAPIClientDelegate>
ZRElsevierSearchOperation::searchOperationWithAPIClientDelegate() const
{
    return std::dynamic_pointer_cast<ZRSearchEngineOperationWithAPIClientDelegate>(searchOperationDelegate());
}

void ZRElsevierSearchOperation::setSearchOperationWithAPIClientDelegate(
    const std::weak_ptr<ZRSearchEngineOperationWithAPIClientDelegate>& delegate)
{
    // The weak pointer is locked to convert it to the base delegate type. If the delegate is
    // already gone, an empty one is set.
    setSearchOperationDelegate(std::weak_ptr<ZRSearchEngineOperationDelegate>(delegate.lock()));
}

// Runs one page request on the calling thread and returns the XML document inside a variant, the
// form parseResultRecordsWithQuality() expects. An empty variant means failure, cancellation or
// nothing to ask; setError() has been called only where there is an error to report.
QVariant ZRElsevierSearchOperation::fetchInfoForQuery()
{
    const QString service = serviceName();
    if (query().trimmed().isEmpty()) {
        setError(ZRError::errorWithSender(className(), 1004,
            writesBackPageSize() ? elsevierEngineText("ZRSearchEngineOperationScopus", "Missing Scopus query")
                                 : elsevierEngineText("ZRSearchEngineOperationScienceDirect", "Missing ScienceDirect query")));
        ZRLogError(QStringLiteral("WARNING: Missing %1 query: No query string given").arg(service));
        return {};
    }
    // Held for the whole method, which keeps the delegate alive during the request and for the
    // preference written afterwards.
    const auto delegate = searchOperationWithAPIClientDelegate();
    const auto client = delegate ? std::dynamic_pointer_cast<ZRElsevierAPIClient>(delegate->apiClient()) : nullptr;
    if (!client) {
        setError(zr::webapi::missingParametersError(className()));
        return {};
    }
    const qint64 requested = static_cast<qint64>(defaultPageSize());
    // Passed by reference and possibly lowered by the client, so the requested size is kept apart
    // for the comparison below.
    qint64 pageSize = requested;
    ZRError failure;
    const std::optional<ZRXMLDocument> document = client->XMLResponseForEncodedQuery(
        encodedQuery(), proxyTemplate(), pageSize, static_cast<qint64>(offset()), &failure);
    // Success is judged by the document and not by the error, because the client leaves the first
    // attempt's error in place even when its retry succeeds. Without a document the error may
    // still be null, for instance after an empty query.
    if (!document) {
        if (!failure.isNull())
            setError(failure);
        return {};
    }
    // Keeps a size the service accepted, so the next page does not begin with the same refusal: if
    // 200 was requested and 25 came back, "25" is stored. This comes before the cancellation test
    // so that the finding survives a cancelled run.
    if (writesBackPageSize() && pageSize != requested)
        delegate->setPreference(QString::number(pageSize), ZRElsevierSearchEngine::batchSizeKey);
    if (isCancelled())
        return {};
    const QList<ZRXMLNode> totals = document->rootElement().nodesForXPath(QStringLiteral("//opensearch:totalResults"));
    // A page without this element leaves the earlier total untouched.
    if (!totals.isEmpty())
        setTotalResultCount(zr::webapi::clampedTotal(totals.first().stringValue()));
    return QVariant::fromValue(*document);
}

// Walks the entries in document order and reports each to the callback, also those that gave no
// publication. With three entries of which the second is unreadable, the callback sees indexes 0,
// 1 and 2, with null at 1, and the list returned holds two publications.
QList<std::shared_ptr<ZRPublication>> ZRElsevierSearchOperation::parseResultRecordsWithQuality(
    const QVariant& records, qint64 assumedQuality, const ParsingCallback& shouldContinue)
{
    // Covers the empty variant of a failed fetch as well as a value of another type.
    if (!records.canConvert<ZRXMLDocument>())
        return {};
    const ZRXMLDocument document = records.value<ZRXMLDocument>();
    if (document.isNull())
        return {};
    ZRError failure;
    const QList<ZRXMLNode> entries = document.rootElement().nodesForXPath(QStringLiteral("//entry"), &failure);
    if (!failure.isNull()) {
        ZRLogError(QStringLiteral("WARNING: Failed to parse records from %1: %2").arg(serviceName(), failure.debugDescription()));
        return {};
    }
    QList<std::shared_ptr<ZRPublication>> parsed;
    parsed.reserve(entries.size());
    for (qsizetype index = 0; index < entries.size(); ++index) {
        // A run cancelled meanwhile reads (and consolidates) nothing more.
        const std::shared_ptr<ZRPublication> publication = isCancelled() || !entries.at(index).isElement()
            ? nullptr
            : parseResultRecordWithQuality(QVariant::fromValue(entries.at(index).toElement()), assumedQuality);
        // Appended before the callback is asked, so the publication at which the callback stops
        // the loop is still part of the result.
        if (publication)
            parsed.append(publication);
        if (shouldContinue && !shouldContinue(publication, index))
            break;
    }
    return parsed;
}

// --- Scopus operation

QString ZRSearchEngineOperationScopus::className() const
{
    return QStringLiteral("ZRSearchEngineOperationScopus");
}

QString ZRSearchEngineOperationScopus::serviceName() const
{
    return QStringLiteral("Scopus");
}

QString ZRSearchEngineOperationScopus::yearFieldName() const
{
    return QStringLiteral("PUBYEAR");
}

// The client retries with a smaller page on Scopus alone, so only here can a lowered size be worth
// storing.
bool ZRSearchEngineOperationScopus::writesBackPageSize() const
{
    return true;
}

QString ZRSearchEngineOperationScopus::clientBaseURL(const QString& proxyTemplate) const
{
    return ZRScopusAPIClient::classBaseURLWithProxyTemplate(proxyTemplate);
}

QString ZRSearchEngineOperationScopus::specialLeafForTerm(
    const std::shared_ptr<ZRQueryTerm>& term, QString& value, bool& handled)
{
    // A null leaf with "handled" left false sends other terms down the normal path.
    if (term->fieldCode() != ZRQueryTermFieldCodePublicationType)
        return QString();
    // Every code whose description holds the value, letter case and all; a
    // value that names none is searched as it stands (with the field warning).
    QStringList codes;
    const auto& descriptions = ZRScopusAPIXMLParser::subtypeDescriptionsForScopusSubtypeCode();
    for (auto entry = descriptions.constBegin(); entry != descriptions.constEnd(); ++entry)
        if (entry.value().contains(value))
            codes.append(entry.key());
    // Set even when no code was found. The null leaf then lets the caller go on to
    // fieldCodeForTerm(), with the value's letter case kept.
    handled = true;
    return codes.isEmpty() ? QString() : elsevierAlternatives(QStringLiteral("DOCTYPE"), codes);
}

// Looks for a field in a fixed order: the table, the author codes without a field of their own,
// then the form of an "ID" value. An empty result means the value is searched without a field,
// silently for "ALL" or no code and with a warning for an unknown one.
QString ZRSearchEngineOperationScopus::fieldCodeForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    // A null term ends up with an empty code and returns just below, so the later branches may use
    // the term without testing it.
    const QString code = term ? term->fieldCode().toUpper() : QString();
    if (code.isEmpty() || code == QLatin1String("ALL"))
        return QStringLiteral("");
    static const QHash<QString, QString> fields = {
        {QStringLiteral("TI"), QStringLiteral("TITLE")},
        {QStringLiteral("AB"), QStringLiteral("ABS")},
        {QStringLiteral("TW"), QStringLiteral("INDEXTERMS")},
        {QStringLiteral("AU"), QStringLiteral("AUTH")},
        {QStringLiteral("GA"), QStringLiteral("AUTHCOLLAB")},
        {QStringLiteral("ED"), QStringLiteral("EDITOR")},
        {QStringLiteral("AD"), QStringLiteral("AFFIL")},
        {QStringLiteral("ORG"), QStringLiteral("AFFILORG")},
        {QStringLiteral("CI"), QStringLiteral("AFFILCITY")},
        {QStringLiteral("CU"), QStringLiteral("AFFILCOUNTRY")},
        {QStringLiteral("SO"), QStringLiteral("SRCTITLE")},
        {QStringLiteral("TA"), QStringLiteral("SRCTITLE")},
        {QStringLiteral("PB"), QStringLiteral("PUBLISHER")},
        {QStringLiteral("VOL"), QStringLiteral("VOLUME")},
        {QStringLiteral("VI"), QStringLiteral("VOLUME")},
        {QStringLiteral("NR"), QStringLiteral("ISSUE")},
        {QStringLiteral("IP"), QStringLiteral("ISSUE")},
        {QStringLiteral("PG"), QStringLiteral("PAGES")},
        {QStringLiteral("DP"), QStringLiteral("PUBDATETXT")},
        {QStringLiteral("YR"), QStringLiteral("PUBYEAR")},
        {QStringLiteral("PY"), QStringLiteral("PUBYEAR")},
        {QStringLiteral("CY"), QStringLiteral("PUBYEAR")},
        {QStringLiteral("LA"), QStringLiteral("LANGUAGE")},
        {QStringLiteral("KW"), QStringLiteral("AUTHKEY")},
        {QStringLiteral("DOI"), QStringLiteral("DOI")},
        {QStringLiteral("ISBN"), QStringLiteral("ISBN")},
        {QStringLiteral("ISSN"), QStringLiteral("ISSN")},
        {QStringLiteral("TIAB"), QStringLiteral("TITLE-ABS-KEY")},
        {QStringLiteral("MAJR"), QStringLiteral("SUBJAREA")},
        {QStringLiteral("MH"), QStringLiteral("SUBJAREA")},
        {QStringLiteral("TS"), QStringLiteral("SUBJAREA")},
        {QStringLiteral("PMID"), QStringLiteral("PMID")},
        {QStringLiteral("CONF"), QStringLiteral("CONF")},
        {QStringLiteral("LOC"), QStringLiteral("CONFLOC")},
        {QStringLiteral("SP"), QStringLiteral("CONFSPONSORS")},
        {QStringLiteral("CHEM"), QStringLiteral("CHEM")},
        {QStringLiteral("CAS"), QStringLiteral("CASREGNUMBER")},
        {QStringLiteral("CODEN"), QStringLiteral("CODEN")},
    };
    if (const auto found = fields.constFind(code); found != fields.constEnd())
        return found.value();
    // First, last and corporate authors cannot be told apart in this search, so they widen to any
    // author name, and the warning tells that the restriction was lost.
    if (code == QLatin1String("1AU") || code == QLatin1String("LAU") || code == QLatin1String("CORP")) {
        registerAuthorWarningForFieldCode(term);
        return QStringLiteral("AUTHOR-NAME");
    }
    if (code == QLatin1String("ID") && term->isSimple()) {
        const QString value = zr::unquotedString(leftOperandText(term));
        // Must come before the number test: an ISBN or ISSN written in digits alone would
        // otherwise be searched as a PMID.
        if (const QString field = identifierFieldName(value); !field.isNull())
            return field;
        if (value.startsWith(QLatin1String("2-s2.0-")))
            return QStringLiteral("EID");
        if (!value.trimmed().isEmpty() && zr::isNumber(value))
            return QStringLiteral("PMID");
        // A simple "ID" value of no known form is tried as an article number, without a warning.
        return QStringLiteral("ARTNUM");
    }
    registerWarningForFieldCode(term);
    return QStringLiteral("");
}

std::shared_ptr<ZRPublication> ZRSearchEngineOperationScopus::parseResultRecordWithQuality(
    const QVariant& record, qint64 assumedQuality)
{
    // Expects the element type that parseResultRecordsWithQuality() packed into the variant.
    return ZRScopusAPIXMLParser::publicationWithParsedXMLNode(record.value<ZRXMLElement>(), assumedQuality);
}

// --- ScienceDirect operation

QString ZRSearchEngineOperationScienceDirect::className() const
{
    return QStringLiteral("ZRSearchEngineOperationScienceDirect");
}

QString ZRSearchEngineOperationScienceDirect::serviceName() const
{
    return QStringLiteral("ScienceDirect");
}

QString ZRSearchEngineOperationScienceDirect::yearFieldName() const
{
    return QStringLiteral("PUB-DATE");
}

// No page-size retry exists for this API, so the stored setting stays as the user chose it.
bool ZRSearchEngineOperationScienceDirect::writesBackPageSize() const
{
    return false;
}

QString ZRSearchEngineOperationScienceDirect::clientBaseURL(const QString& proxyTemplate) const
{
    return ZRScienceDirectAPIClient::classBaseURLWithProxyTemplate(proxyTemplate);
}

QString ZRSearchEngineOperationScienceDirect::specialLeafForTerm(
    const std::shared_ptr<ZRQueryTerm>& term, QString& value, bool& handled)
{
    const QString code = term->fieldCode();
    if (code == QLatin1String("ID") && term->isSimple()) {
        // A publisher item identifier is searched by its letters and digits;
        // one written with brackets can only be typed in quotes.
        const QString bare = zr::unquotedString(value);
        // Changes the caller's value in place, and the null leaf below lets the search go on with
        // it. fieldCodeForTerm() reads the term's own text again, so it still sees the identifier
        // as written and can choose "PII".
        if (const QString pii = zr::piiValue(bare); !pii.isEmpty() && pii == bare)
            value = zr::stringByRemovingAccentsAndSpaces(bare);
        handled = true;
        return QString();
    }
    if (code != ZRQueryTermFieldCodePublicationType)
        return QString();
    // The content types of every description holding the value; none gives
    // an empty leaf, without a warning.
    const QString lower = value.toLower();
    QStringList types;
    const auto& contentTypes = ZRScienceDirectAPIXMLParser::contentTypesForPublicationTypeDescriptions();
    for (auto entry = contentTypes.constBegin(); entry != contentTypes.constEnd(); ++entry)
        if (entry.key().contains(lower))
            types.append(entry.value());
    handled = true;
    // The empty text is deliberately not null. A null one would send the caller on to
    // fieldCodeForTerm() and search the type name as a plain word.
    return types.isEmpty() ? QStringLiteral("") : elsevierAlternatives(QStringLiteral("CONTENT-TYPE"), types);
}

// Uses the same order of attempts as Scopus, with a coarser table: volume and issue share one
// field, as do all affiliation parts, and subject codes become keywords.
QString ZRSearchEngineOperationScienceDirect::fieldCodeForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    const QString code = term ? term->fieldCode().toUpper() : QString();
    if (code.isEmpty() || code == QLatin1String("ALL"))
        return QStringLiteral("");
    static const QHash<QString, QString> fields = {
        {QStringLiteral("TI"), QStringLiteral("TITLE")},
        {QStringLiteral("AB"), QStringLiteral("ABSTRACT")},
        {QStringLiteral("KW"), QStringLiteral("AUTHKEY")},
        {QStringLiteral("TW"), QStringLiteral("KEYWORDS")},
        {QStringLiteral("SB"), QStringLiteral("KEYWORDS")},
        {QStringLiteral("SC"), QStringLiteral("KEYWORDS")},
        {QStringLiteral("MAJR"), QStringLiteral("KEYWORDS")},
        {QStringLiteral("MH"), QStringLiteral("KEYWORDS")},
        {QStringLiteral("TS"), QStringLiteral("KEYWORDS")},
        {QStringLiteral("AU"), QStringLiteral("SPECIFIC-AUTHOR")},
        {QStringLiteral("AD"), QStringLiteral("AFFILIATION")},
        {QStringLiteral("ORG"), QStringLiteral("AFFILIATION")},
        {QStringLiteral("CI"), QStringLiteral("AFFILIATION")},
        {QStringLiteral("CU"), QStringLiteral("AFFILIATION")},
        {QStringLiteral("SO"), QStringLiteral("SRCTITLEPLUS")},
        {QStringLiteral("TA"), QStringLiteral("SRCTITLEPLUS")},
        {QStringLiteral("VOL"), QStringLiteral("VOL-ISSUE")},
        {QStringLiteral("VI"), QStringLiteral("VOL-ISSUE")},
        {QStringLiteral("NR"), QStringLiteral("VOL-ISSUE")},
        {QStringLiteral("IP"), QStringLiteral("VOL-ISSUE")},
        {QStringLiteral("PG"), QStringLiteral("PAGES")},
        {QStringLiteral("DP"), QStringLiteral("PUB-DATE")},
        {QStringLiteral("YR"), QStringLiteral("PUB-DATE")},
        {QStringLiteral("PY"), QStringLiteral("PUB-DATE")},
        {QStringLiteral("CY"), QStringLiteral("PUB-DATE")},
        {QStringLiteral("DOI"), QStringLiteral("DOI")},
        {QStringLiteral("ISBN"), QStringLiteral("ISBN")},
        {QStringLiteral("ISSN"), QStringLiteral("ISSN")},
        {QStringLiteral("TIAB"), QStringLiteral("TITLE-ABSTR-KEY")},
        {QStringLiteral("CHEM"), QStringLiteral("STEREO-CHEM-ABST")},
    };
    if (const auto found = fields.constFind(code); found != fields.constEnd())
        return found.value();
    // Group authors and editors join this branch because the table has no field for them here.
    // They are searched as authors, with a warning.
    if (code == QLatin1String("1AU") || code == QLatin1String("LAU") || code == QLatin1String("CORP")
        || code == QLatin1String("GA") || code == QLatin1String("ED")) {
        registerAuthorWarningForFieldCode(term);
        return QStringLiteral("SPECIFIC-AUTHOR");
    }
    // An "ID" value that matches none of these forms falls through to the warning and is searched
    // without a field; there is no article-number fallback as on Scopus.
    if (code == QLatin1String("ID") && term->isSimple()) {
        const QString value = zr::unquotedString(leftOperandText(term));
        if (const QString field = identifierFieldName(value); !field.isNull())
            return field;
        if (const QString pii = zr::piiValue(value); !pii.isEmpty() && pii == value)
            return QStringLiteral("PII");
        if (value.startsWith(QLatin1String("1-s2.0-")))
            return QStringLiteral("EID");
    }
    registerWarningForFieldCode(term);
    return QStringLiteral("");
}

std::shared_ptr<ZRPublication> ZRSearchEngineOperationScienceDirect::parseResultRecordWithQuality(
    const QVariant& record, qint64 assumedQuality)
{
    return ZRScienceDirectAPIXMLParser::publicationWithParsedXMLNode(record.value<ZRXMLElement>(), assumedQuality);
}
