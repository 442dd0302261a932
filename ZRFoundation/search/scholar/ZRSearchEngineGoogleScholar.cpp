#include "ZRFoundation/search/scholar/ZRSearchEngineGoogleScholar.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/files/web/ZRWebServiceConfiguration.h"
#include "ZRFoundation/foundation/Conversions.h"
#include "ZRFoundation/foundation/LanguageSupport.h"
#include "ZRFoundation/foundation/RegexParsing.h"
#include "ZRFoundation/foundation/WebText.h"
#include "ZRFoundation/import/tagged/ZRImporterENW.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsService.h"
#include "ZRFoundation/search/query/ZRQueryTerm.h"
#include "ZRFoundation/search/query/ZRQueryTermFieldCodes.h"
#include "ZRFoundation/search/webapi/ZRWebAPIEngineSupport.h"
#include "ZRFoundation/storage/library/ZRLibraryMetadataStore.h"
#include "platform/core/ZRLocked.h"
#include "platform/core/ZRLog.h"
#include "platform/http/ZRHTTPClient.h"
#include "platform/http/ZRHTTPCookieJar.h"

#include <QCoreApplication>

namespace {

constexpr qint64 scholarMatchQuality = 50;
// An EndNote record is a few kilobytes; anything much larger is not one.
constexpr qint64 scholarMaximumCitationSize = qint64(1) << 20;

QString scholarText(const char* text)
{
    return QCoreApplication::translate("ZRSearchEngineOperationGoogleScholar", text);
}

bool scholarTruthValue(const QString& value)
{
    const QString lower = value.trimmed().toLower();
    return lower == QLatin1String("1") || lower == QLatin1String("yes") || lower == QLatin1String("true");
}

bool scholarUsesProxy(const ZRSearchEngineOperationDelegate* delegate)
{
    return delegate && scholarTruthValue(delegate->preferenceForKey(ZRSearchEngineGoogleScholar::useProxyKey).toString());
}

// The leading whole number of the text as a 32-bit value (blanks before it
// allowed); 0 without one.
qint64 scholarLeadingNumber(const QString& text)
{
    const QString trimmed = text.trimmed();
    qsizetype end = 0;
    if (end < trimmed.size() && (trimmed.at(end) == QLatin1Char('-') || trimmed.at(end) == QLatin1Char('+')))
        ++end;
    while (end < trimmed.size() && trimmed.at(end).isDigit() && end < 12)
        ++end;
    const qint64 value = trimmed.left(end).toLongLong();
    return std::clamp<qint64>(value, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max());
}

} // namespace

// --- Addresses

QUrl zr::scholar::serviceRoot()
{
    return QUrl(zr::web::serviceAddress(zr::web::configuredValue(zr::web::scholarSearchHostKey), QStringLiteral("/")));
}

QString zr::scholar::storableLink(const QString& href, const QUrl& root)
{
    const QString trimmed = href.trimmed();
    if (trimmed.isEmpty())
        return QString();
    const QUrl link = root.resolved(QUrl(trimmed));
    if (!link.isValid() || link.host().isEmpty())
        return QString();
    // The configured service (a machine of one's own, in tests) is trusted as
    // the configuration gave it; every other address must be a remote one.
    const bool onService = link.scheme().compare(root.scheme(), Qt::CaseInsensitive) == 0
        && link.host().compare(root.host(), Qt::CaseInsensitive) == 0 && link.port() == root.port();
    if (!onService && !zr::http::isAcceptableRemoteAddress(link))
        return QString();
    return link.toString(QUrl::FullyEncoded);
}

// --- Engine

QString ZRSearchEngineGoogleScholar::className() const
{
    return QStringLiteral("ZRSearchEngineGoogleScholar");
}

QString ZRSearchEngineGoogleScholar::name() const
{
    return QStringLiteral("Google Scholar");
}

QString ZRSearchEngineGoogleScholar::pluginOperationClass() const
{
    return QStringLiteral("ZRSearchEngineOperationGoogleScholar");
}

QString ZRSearchEngineGoogleScholar::pluginMatchOperationClass() const
{
    return QStringLiteral("ZRSearchEngineMatchOperationGoogleScholar");
}

qint64 ZRSearchEngineGoogleScholar::matchQuality() const
{
    return scholarMatchQuality;
}

void ZRSearchEngineGoogleScholar::setupPlugin()
{
    ZRSearchEnginePlugin::setupPlugin();
    setAbbreviation(QCoreApplication::translate("ZRSearchEngineGoogleScholar", "Google S"));
    setIdentifier(ZRRepositoryIDSourceGSCHOLAR);
    setWebsite(zr::scholar::serviceRoot().authority());
    setQuality(10);
}

void ZRSearchEngineGoogleScholar::registerPrefs()
{
    ZRSearchEnginePlugin::registerPrefs();
    zr::webapi::registerDefaultPreference(*this, batchSizeKey, QStringLiteral("30"));
    zr::webapi::registerDefaultPreference(*this, useProxyKey, QStringLiteral("NO"));
    if (!preferenceForKey(scopeKey).isNull())
        return;
    QString area;
    QString field;
    if (const auto store = settingsStore()) {
        area = store->metadataValueForKey(QStringLiteral("profile_research_area"));
        field = store->metadataValueForKey(QStringLiteral("profile_research_field"));
    }
    const bool law = area.contains(QLatin1String("Law"), Qt::CaseInsensitive)
        || field.contains(QLatin1String("Law"), Qt::CaseInsensitive)
        || field.contains(QLatin1String("Crimin"), Qt::CaseInsensitive);
    setPreference(law ? QStringLiteral("2") : QStringLiteral("0"), scopeKey);
}

void ZRSearchEngineGoogleScholar::restoreConfiguration()
{
    zr::webapi::restoreTextSettings(*this, {batchSizeKey, scopeKey, useProxyKey});
}

void ZRSearchEngineGoogleScholar::saveConfiguration()
{
    zr::webapi::saveTextSettings(*this, {batchSizeKey, scopeKey, useProxyKey});
}

std::shared_ptr<ZRSearchEnginePluginOperation> ZRSearchEngineGoogleScholar::newSearchOperation(
    const QString& query, const QVariantMap& settings, const std::weak_ptr<ZROperationObserver>& observer)
{
    return std::make_shared<ZRSearchEngineOperationGoogleScholar>(query, settings, operationDelegate(), observer);
}

std::shared_ptr<ZRSearchEngineMatchOperation> ZRSearchEngineGoogleScholar::newMatchOperation(
    const std::shared_ptr<ZRPublication>& publication, const QVariantMap& settings,
    const std::weak_ptr<ZROperationObserver>& observer)
{
    return std::make_shared<ZRSearchEngineMatchOperationGoogleScholar>(
        publication, settings, operationDelegate(), observer);
}

// --- Search operation

ZRSearchEngineOperationGoogleScholar::ZRSearchEngineOperationGoogleScholar(const QString& query,
    const QVariantMap& settings, const std::weak_ptr<ZRSearchEngineOperationDelegate>& delegate,
    const std::weak_ptr<ZROperationObserver>& observer)
    : ZRSearchEnginePluginOperation(query, settings, delegate, observer)
{ }

QString ZRSearchEngineOperationGoogleScholar::className() const
{
    return QStringLiteral("ZRSearchEngineOperationGoogleScholar");
}

QString ZRSearchEngineOperationGoogleScholar::baseURL() const
{
    return zr::scholar::serviceRoot().toString()
        + QStringLiteral("scholar?hl=en&num=%1&start=%2&as_sdt=%3%2C5&q=%4&oe=UTF-8");
}

QString ZRSearchEngineOperationGoogleScholar::searchAddress(
    quint64 pageSize, quint64 start, const QString& scope, const QString& query) const
{
    // Put together piece by piece: the query holds "%" escapes that a
    // formatting pass would read as slots of its own.
    const QString address = zr::scholar::serviceRoot().toString(QUrl::FullyEncoded) + QStringLiteral("scholar?hl=en&num=")
        + QString::number(pageSize) + QStringLiteral("&start=") + QString::number(start) + QStringLiteral("&as_sdt=")
        + zr::webapi::queryValue(scope) + QStringLiteral("%2C5&q=") + query + QStringLiteral("&oe=UTF-8");
    return zr::webapi::proxiedAddress(address, scholarUsesProxy(searchOperationDelegate().get()));
}

quint64 ZRSearchEngineOperationGoogleScholar::defaultPageSize() const
{
    return static_cast<quint64>(zr::webapi::positiveSetting(
        searchOperationDelegate().get(), ZRSearchEngineGoogleScholar::batchSizeKey, 30));
}

QString ZRSearchEngineOperationGoogleScholar::sortOrderString() const
{
    return sortOrder() == 1 ? QStringLiteral("&scoring=r") : QStringLiteral("");
}

QString ZRSearchEngineOperationGoogleScholar::encodedQuery()
{
    setAdditionalParameters(QStringLiteral(""));
    const QString translation = encodedQueryForTerm(parsedQuery());
    setQuery(translation);
    setAdditionalParameters(additionalParameters() + sortOrderString());
    return zr::webQueryString(translation) + additionalParameters();
}

QString ZRSearchEngineOperationGoogleScholar::operatorStringForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    return zr::webapi::webSearchOperatorString(term);
}

QString ZRSearchEngineOperationGoogleScholar::fieldCodeForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    const QString code = term ? term->fieldCode().toUpper() : QString();
    if (code.isEmpty() || code == ZRQueryTermFieldCodeAll)
        return QStringLiteral("");
    if (code == ZRQueryTermFieldCodeTitle)
        return QStringLiteral("intitle:");
    if (code == ZRQueryTermFieldCodeAuthor || code == ZRQueryTermFieldCodeCorporateAuthor || code == QLatin1String("GA"))
        return QStringLiteral("author:");
    if (code == ZRQueryTermFieldCodeFirstAuthor || code == ZRQueryTermFieldCodeLastAuthor) {
        registerAuthorWarningForFieldCode(term);
        return QStringLiteral("author:");
    }
    registerWarningForFieldCode(term);
    return QStringLiteral("");
}

QString ZRSearchEngineOperationGoogleScholar::searchTermForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    if (!term)
        return QString();
    QString text = leftOperandText(term);
    const QString code = term->fieldCode();
    if (code == ZRQueryTermFieldCodeDatePublished || code == ZRQueryTermFieldCodeYear || code == QLatin1String("CY")) {
        // A leaf without a year asks for no range at all.
        const zr::YearRange range = zr::yearRangeValue(text);
        if (range.location >= 0)
            setAdditionalParameters(additionalParameters()
                + QStringLiteral("&as_ylo=%1&as_yhi=%2")
                      .arg(QString::number(range.location), QString::number(range.location + range.length)));
        return QStringLiteral("");
    }
    if (code == ZRQueryTermFieldCodeLanguage) {
        static const std::pair<const char*, const char*> languages[] = {
            {"chinese simplified", "&lr=lang_zh-CN"},
            {"chinese traditional", "&lr=lang_zh-TW"},
            {"english", "&lr=lang_en"},
            {"french", "&lr=lang_fr"},
            {"german", "&lr=lang_de"},
            {"japanese", "&lr=lang_ja"},
            {"portuguese", "&lr=lang_pt"},
            {"spanish", "&lr=lang_es"},
        };
        const QString language = zr::standardizedLanguage(text);
        for (const auto& [name, parameter] : languages) {
            if (language.contains(QLatin1String(name), Qt::CaseInsensitive)) {
                setAdditionalParameters(additionalParameters() + QLatin1String(parameter));
                break;
            }
        }
        return QStringLiteral("");
    }
    if (code == ZRQueryTermFieldCodeJournal || code == ZRQueryTermFieldCodeSource) {
        setAdditionalParameters(additionalParameters() + QStringLiteral("&as_publication=")
            + zr::webQueryString(zr::canonicalStringValueLowerCase(text, false)));
        return QStringLiteral("");
    }
    if (term->shouldCanonicalizeSearchTerm())
        text = zr::canonicalStringValueLowerCase(text, false);
    else if (!text.startsWith(QLatin1Char('"')) && text.contains(QLatin1Char(' ')))
        text = QLatin1Char('"') + text + QLatin1Char('"');
    return fieldCodeForTerm(term) + text;
}

QVariant ZRSearchEngineOperationGoogleScholar::fetchInfoForQuery()
{
    const auto delegate = searchOperationDelegate();
    const QVariant scopeSetting
        = delegate ? delegate->preferenceForKey(ZRSearchEngineGoogleScholar::scopeKey) : QVariant();
    const QString scope = scopeSetting.isNull() ? QStringLiteral("0") : scopeSetting.toString().trimmed();
    const QString address = searchAddress(defaultPageSize(), offset(), scope, encodedQuery());
    ZRLogInfo(QStringLiteral("Query: %1").arg(address));
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        const QString fresh = encodedQuery();
        ZRLogError(QStringLiteral("Could not create URL for query:%1 (%2)").arg(query(), fresh));
        setError(zr::webapi::urlNotCreatedError(className()));
        return {};
    }
    const zr::webapi::XMLAnswer answer = zr::webapi::fetchXMLAnswer(url, {}, true, zr::webapi::maximumAnswerSize,
        {{QByteArrayLiteral("Accept-language"), QByteArrayLiteral("en-US,en;q=0.8")}});
    if (isCancelled())
        return {};
    if (answer.outcome != zr::webapi::XMLAnswer::Outcome::Document) {
        setError(zr::webapi::serviceUnavailableError(className()));
        return {};
    }
    const ZRXMLElement root = answer.document.rootElement();
    const QList<ZRXMLNode> counts = root.nodesForXPath(QStringLiteral(".//div[@id=\"gs_ab_md\"]"));
    if (!counts.isEmpty()) {
        QString text = counts.first().stringValue();
        const qsizetype about = text.indexOf(QLatin1String("About "), 0, Qt::CaseInsensitive);
        if (about >= 0)
            text = text.mid(about + 6);
        const qsizetype results = text.indexOf(QLatin1String(" results"), 0, Qt::CaseInsensitive);
        if (results >= 0)
            text = text.left(results);
        text = text.trimmed();
        if (!text.isEmpty()) {
            setTotalResultCount(scholarLeadingNumber(text.remove(QLatin1Char(','))));
        } else {
            setTotalResultCount(root.nodesForXPath(QStringLiteral(
                                        ".//div[contains(concat(' ', normalize-space(@class), ' '), ' gs_r ')]"))
                                    .size());
        }
    }
    return QVariant::fromValue(answer.document);
}

void ZRSearchEngineOperationGoogleScholar::parseResultRecords(const QVariant& records)
{
    if (!records.canConvert<ZRXMLDocument>())
        return;
    const auto delegate = searchOperationDelegate();
    // A page holding more records than were asked for adds no more than a page.
    const quint64 limit = defaultPageSize();
    quint64 kept = 0;
    const QList<std::shared_ptr<ZRPublication>> parsed = parseResultRecordsWithQuality(records,
        delegate ? delegate->quality() : 10, [&](const std::shared_ptr<ZRPublication>& record, qint64) {
            if (isCancelled() || (record && kept >= limit))
                return false;
            kept += record ? 1 : 0;
            return true;
        });
    if (!parsed.isEmpty())
        appendResults(parsed);
}

QList<std::shared_ptr<ZRPublication>> ZRSearchEngineOperationGoogleScholar::parseResultRecordsWithQuality(
    const QVariant& records, qint64 assumedQuality, const ParsingCallback& shouldContinue)
{
    if (!records.canConvert<ZRXMLDocument>())
        return {};
    return parseResultRecordsWithQuality(records.value<ZRXMLDocument>(), assumedQuality, shouldContinue);
}

std::shared_ptr<ZRPublication> ZRSearchEngineOperationGoogleScholar::parseResultRecordWithQuality(
    const QVariant& record, qint64 assumedQuality)
{
    return parseResultRecordWithQuality(record.value<ZRXMLElement>(), assumedQuality);
}

QString ZRSearchEngineOperationGoogleScholar::additionalParameters() const
{
    return zr::lockedValue(m_parametersMutex, m_additionalParameters);
}

void ZRSearchEngineOperationGoogleScholar::setAdditionalParameters(const QString& parameters)
{
    zr::setLockedValue(m_parametersMutex, m_additionalParameters, parameters);
}

// --- Match operation

QString ZRSearchEngineMatchOperationGoogleScholar::className() const
{
    return QStringLiteral("ZRSearchEngineMatchOperationGoogleScholar");
}

QString ZRSearchEngineMatchOperationGoogleScholar::baseURL() const
{
    const QUrl root = zr::scholar::serviceRoot();
    return root.toString() + QStringLiteral("scholar.enw?hl=en&lr=&output=search&q=info:%1:") + root.authority()
        + QStringLiteral("/&output=citation&oe=UTF-8&oi=citation");
}

QString ZRSearchEngineMatchOperationGoogleScholar::citationAddress(const QString& identifier) const
{
    const QUrl root = zr::scholar::serviceRoot();
    const QString address = root.toString(QUrl::FullyEncoded) + QStringLiteral("scholar.enw?hl=en&lr=&output=search&q=info:")
        + zr::webQueryString(identifier) + QLatin1Char(':') + root.authority()
        + QStringLiteral("/&output=citation&oe=UTF-8&oi=citation");
    return zr::webapi::proxiedAddress(address, scholarUsesProxy(searchOperationDelegate().get()));
}

void ZRSearchEngineMatchOperationGoogleScholar::performOperation()
{
    ZRLogInfo(QStringLiteral("Connecting to %1...").arg(baseURL()));
    fetchCitationForPublication();
}

void ZRSearchEngineMatchOperationGoogleScholar::fetchCitationForPublication()
{
    const QString repositoryID = matchedRepositoryID();
    static const QString marker = QStringLiteral("related:");
    const qsizetype related = repositoryID.indexOf(marker, 0, Qt::CaseInsensitive);
    const QString identifier = related >= 0 ? repositoryID.mid(related + marker.size()) : repositoryID;
    const QString address = citationAddress(identifier);
    ZRLogInfo(QStringLiteral("URL: %1").arg(address));
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        ZRLogError(QStringLiteral("Could not create URL for ID:%1 (%2)").arg(repositoryID, address));
        setError(ZRError::errorWithSender(className(), 1002, scholarText("Could not create URL from ID.")));
        return;
    }
    const QString cookieID = verifyGoogleScholarCookieForURL(url);
    if (cookieID.isNull()) {
        ZRLogError(QStringLiteral("Could not locate ID in cookie"));
        setError(ZRError::errorWithSender(className(), 1002, scholarText("Could not locate ID in cookie.")));
        return;
    }
    ZRHTTPRequest request(url, std::chrono::seconds(15));
    request.maximumDuration = std::chrono::seconds(15);
    request.maximumBodySize = scholarMaximumCitationSize;
    request.usesCookieJar = false;
    request.refusesLocalPeers = true;
    request.trustedOrigin = url;
    request.setHeader("Cookie", QStringLiteral("GSP=ID=%1:CF=3").arg(cookieID).toUtf8());
    const ZRHTTPResult result = zr::http::send(request);
    if (isCancelled())
        return;
    const int status = result.response.statusCode();
    if (!result.error.isNull() || result.data.isEmpty() || status < 200 || status >= 300) {
        ZRLogError(QStringLiteral("Could not download ENW file (%1)")
                       .arg(result.error.isNull() ? QStringLiteral("status %1").arg(status)
                                                  : result.error.localizedDescription()));
        setError(ZRError::errorWithSender(className(), -504, scholarText("Could not download ENW file.")));
        return;
    }
    const QString text = QString::fromUtf8(result.data);
    ZRLogInfo(QStringLiteral("ENW file:%1").arg(text));
    if (text.trimmed().isEmpty()) {
        ZRLogError(QStringLiteral("Could not download ENW file (%1)").arg(QString()));
        setError(ZRError::errorWithSender(className(), -504, scholarText("Could not download ENW file.")));
        return;
    }
    parseENWFile(text);
}

QString ZRSearchEngineMatchOperationGoogleScholar::verifyGoogleScholarCookieForURL(const QUrl& url) const
{
    const QList<ZRHTTPCookie> cookies = ZRHTTPCookieJar::shared().cookiesForURL(url);
    // Names only: the values are the session's identifiers.
    ZRLogInfo(QStringLiteral("Cookies: %1\n").arg(ZRHTTPCookieJar::shared().cookieNamesForURL(url).join(QStringLiteral(", "))));
    for (const ZRHTTPCookie& cookie : cookies) {
        if (cookie.name != "GSP")
            continue;
        const QString value = QString::fromLatin1(cookie.value);
        const QString cut = value.left(value.indexOf(QLatin1Char(':')));
        if (cut.startsWith(QLatin1String("ID=")))
            return cut.mid(3);
    }
    return QString();
}

bool ZRSearchEngineMatchOperationGoogleScholar::parseENWFile(const QString& text)
{
    ZRLogInfo(QStringLiteral("Parsing ENW records: %1").arg(text));
    ZRImportOperationENW reader;
    const std::shared_ptr<ZRPublication> record = reader.parseENWRecord(text, nullptr);
    // The reader makes a publication of any text; one without a title or an
    // author is no record of the export.
    if (!record || (record->title().trimmed().isEmpty() && record->tempAuthorArray().isEmpty())) {
        ZRLogError(QStringLiteral("Could not parse downloaded ENW file(%1)").arg(text));
        setError(ZRError::errorWithSender(className(), 1001, scholarText("Could not parse downloaded ENW file.")));
        return false;
    }
    if (const auto matched = publication()) {
        record->setTempRepositoryDict(matched->tempRepositoryDict());
        record->setTempURLDict(matched->tempURLDict());
    }
    ZRPublicationsService::sharedService()->consolidate(record);
    record->setQuality(scholarMatchQuality);
    appendResults({record});
    setTotalResultCount(static_cast<qint64>(results().size()));
    return true;
}
