#include "ZRFoundation/search/feedengines/ZRSearchEngineGooglePatents.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/foundation/Conversions.h"
#include "ZRFoundation/foundation/DateExtensions.h"
#include "ZRFoundation/foundation/NameParsing.h"
#include "ZRFoundation/foundation/RegexParsing.h"
#include "ZRFoundation/foundation/StringExtensions.h"
#include "ZRFoundation/foundation/WebText.h"
#include "ZRFoundation/foundation/ZRAttributedString.h"
#include "ZRFoundation/foundation/ZRComposedDate.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/search/feedengines/ZRFeedEngineSupport.h"
#include "ZRFoundation/search/query/ZRQueryTerm.h"
#include "ZRFoundation/search/webapi/ZRWebAPIEngineSupport.h"
#include "platform/core/ZRLog.h"
#include "platform/xml/ZRXMLNodeList.h"

#include <QCoreApplication>
#include <QHash>
#include <QRegularExpression>
#include <QUrl>

namespace {

const QString patentsBatchSizeKey = QStringLiteral("batch_size");
const QString patentsUseProxyKey = QStringLiteral("use_proxy");
const QString patentsDefaultHost = QStringLiteral("www.google.com");

QString patentsAddress(const QString& path)
{
    return zr::webapi::serviceAddress(ZRGooglePatentsHostKey, patentsDefaultHost, path);
}

// The description: its first line the header "number - Filed date - inventor",
// the lines after it the abstract.
void patentsReadDescription(ZRPublication& p, const QString& description)
{
    const QStringList lines = zr::stringByFilteringHTMLTags(description).split(QLatin1Char('\n'));
    if (lines.size() > 1)
        p.setSummary(lines.mid(1).join(QString()).replace(QStringLiteral("&#39;"), QStringLiteral("'")));
    QString header = lines.first();
    if (header.startsWith(QChar(0x2026)))
        header.remove(0, 1);
    const QStringList parts = header.split(QStringLiteral(" - "));
    QString number = parts.first();
    static const QString usPatent = QStringLiteral("US Pat. ");
    if (number.startsWith(usPatent) && number.size() > usPatent.size()) {
        number = number.mid(usPatent.size());
        p.setPublisher(QStringLiteral("US Patent Office"));
    }
    p.setDocument_number(number);
    if (parts.size() >= 3) {
        QVariantList authors = p.tempAuthorArray();
        const QString inventor = parts.last();
        const QVariantMap name = zr::parsedName(inventor);
        if (name.isEmpty())
            ZRLogInfo(QStringLiteral("No last name found -> skipped:%1").arg(inventor));
        else
            authors.append(QVariantMap{{QStringLiteral("contributors/node"), name}});
        p.setTempAuthorArray(authors);
    }
    if (parts.size() >= 2) {
        QString filed = parts.at(1);
        static const QString filedPrefix = QStringLiteral("Filed ");
        if (filed.startsWith(filedPrefix) && filed.size() > filedPrefix.size())
            filed = filed.mid(filedPrefix.size());
        // The feed writes single-digit days without a zero ("Mar 3, 2005"),
        // which the lenient date reader takes as "MMM d, yyyy".
        const QDateTime date = zr::parsedDateWithFormat(filed.trimmed(), QStringLiteral("MMM dd, yyyy"), true);
        if (date.isValid()) {
            const QDate day = date.toUTC().date();
            p.setComposedPublicationDate(
                ZRComposedDate::composedDateWithDateComponents({day.year(), day.month(), day.day(), {}, {}, {}}));
        }
    }
}

} // namespace

// --- The item reader

std::optional<QVariantMap> zr::googlepatents::URLDictionaryForPublicationFromXMLNode(const ZRXMLElement& item)
{
    if (item.isNull())
        return std::nullopt;
    // The description's markup arrives escaped, so the item's text holds the
    // "<font>" around the number.
    static const QRegularExpression pattern(QStringLiteral("\\w\\w\\sPat\\.\\s(.+)<\\/font>"));
    // Each candidate "Pat. " makes the pattern scan the rest of its line: a
    // hostile item of one long line would cost the square of its length, so
    // only its beginning, where the header stands, is searched.
    const QRegularExpressionMatch match
        = pattern.match(item.stringValue().left(ZRSearchEngineOperationGooglePatents::maximumPatternedTextLength));
    if (!match.hasMatch())
        return std::nullopt;
    return QVariantMap{
        {ZRRepositoryIDSourceGPATENTS, patentsAddress(QStringLiteral("/patents/")) + zr::webapi::pathSegment(match.captured(1))}};
}

std::shared_ptr<ZRPublication> zr::googlepatents::parseResultRecord(const ZRXMLElement& item, qint64 quality)
{
    return zr::webapi::finishedResultRecord(readItem(item, quality), {});
}

std::shared_ptr<ZRPublication> zr::googlepatents::readItem(const ZRXMLElement& item, qint64 quality)
{
    if (item.isNull())
        return nullptr;
    auto publication = zr::webapi::newResultRecord(quality);
    ZRPublication& p = *publication;
    p.setType(500);
    p.setSubtype(500);
    if (const auto urls = URLDictionaryForPublicationFromXMLNode(item))
        p.setTempURLDict(*urls);
    QString title = zr::firstStringValue(item.nodesForXPath(QStringLiteral(".//title")));
    if (!title.isNull()) {
        static const QString application = QStringLiteral("[APPLICATION]");
        if (title.startsWith(application))
            title = title.mid(application.size());
        p.setAttributedTitle(ZRAttributedString(zr::stringByFilteringHTMLTags(title)));
    }
    const QString link = zr::firstStringValue(item.nodesForXPath(QStringLiteral(".//link")));
    if (!link.isNull()) {
        static const QRegularExpression identifier(QStringLiteral("id=([^&]+)"));
        const QRegularExpressionMatch match = identifier.match(link);
        if (match.hasMatch()) {
            QVariantMap repositories = p.tempRepositoryDict();
            repositories.insert(ZRRepositoryIDSourceGPATENTS, match.captured(1));
            p.setTempRepositoryDict(repositories);
        }
    }
    const QString description = zr::firstStringValue(item.nodesForXPath(QStringLiteral(".//description")));
    if (!description.isNull())
        patentsReadDescription(p, description);
    return publication;
}

// --- Engine

QString ZRSearchEngineGooglePatents::className() const
{
    return QStringLiteral("ZRSearchEngineGooglePatents");
}

QString ZRSearchEngineGooglePatents::name() const
{
    return QStringLiteral("Google Patents");
}

QString ZRSearchEngineGooglePatents::pluginOperationClass() const
{
    return QStringLiteral("ZRSearchEngineOperationGooglePatents");
}

void ZRSearchEngineGooglePatents::setupPlugin()
{
    ZRSearchEnginePlugin::setupPlugin();
    setAbbreviation(QCoreApplication::translate("ZRSearchEngineGooglePatents", "Google P"));
    setIdentifier(ZRRepositoryIDSourceGPATENTS);
    setWebsite(QUrl(patentsAddress(QStringLiteral("/"))).authority());
    setQuality(50);
}

void ZRSearchEngineGooglePatents::registerPrefs()
{
    ZRSearchEnginePlugin::registerPrefs();
    zr::webapi::registerDefaultPreference(*this, patentsBatchSizeKey, QStringLiteral("30"));
    zr::webapi::registerDefaultPreference(*this, patentsUseProxyKey, QStringLiteral("NO"));
}

void ZRSearchEngineGooglePatents::restoreConfiguration()
{
    zr::webapi::restoreTextSettings(*this, {patentsBatchSizeKey, patentsUseProxyKey});
}

void ZRSearchEngineGooglePatents::saveConfiguration()
{
    zr::webapi::saveTextSettings(*this, {patentsBatchSizeKey, patentsUseProxyKey});
}

std::shared_ptr<ZRSearchEnginePluginOperation> ZRSearchEngineGooglePatents::newSearchOperation(
    const QString& query, const QVariantMap& settings, const std::weak_ptr<ZROperationObserver>& observer)
{
    return std::make_shared<ZRSearchEngineOperationGooglePatents>(query, settings, operationDelegate(), observer);
}

// --- Operation

ZRSearchEngineOperationGooglePatents::ZRSearchEngineOperationGooglePatents(const QString& query,
    const QVariantMap& settings, const std::weak_ptr<ZRSearchEngineOperationDelegate>& delegate,
    const std::weak_ptr<ZROperationObserver>& observer)
    : ZRSearchEnginePluginOperation(query, settings, delegate, observer)
{ }

QString ZRSearchEngineOperationGooglePatents::className() const
{
    return QStringLiteral("ZRSearchEngineOperationGooglePatents");
}

QString ZRSearchEngineOperationGooglePatents::baseURL() const
{
    return patentsAddress(QStringLiteral(
        "/patents?as_q=%1&start=%2&num=%3&btnG=Google+Search&as_epq=&as_oq=&as_eq=&as_pnum=&as_vt=&as_pinvent="
        "&as_pasgnee=&as_pusc=&as_pintlc=&as_ptype=11&as_drrb_is=q&as_drrb_ap=q&output=rss"));
}

quint64 ZRSearchEngineOperationGooglePatents::defaultPageSize() const
{
    return static_cast<quint64>(
        zr::webapi::positiveSetting(searchOperationDelegate().get(), patentsBatchSizeKey, 30));
}

QString ZRSearchEngineOperationGooglePatents::encodedQuery()
{
    setAdditionalParameters(QString());
    const QString text = encodedQueryForTerm(parsedQuery());
    setQuery(text);
    return zr::webQueryString(text) + additionalParameters();
}

QString ZRSearchEngineOperationGooglePatents::operatorStringForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    return zr::webapi::webSearchOperatorString(term);
}

QString ZRSearchEngineOperationGooglePatents::searchTermForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    if (!term)
        return QString();
    QString value = leftOperandText(term);
    if (term->shouldCanonicalizeSearchTerm())
        value = zr::canonicalStringValueLowerCase(value, false);
    else if (!value.startsWith(QLatin1Char('"')) && value.contains(QLatin1Char(' ')))
        value = zr::quotedString(value);
    return fieldCodeForTerm(term) + value;
}

QString ZRSearchEngineOperationGooglePatents::fieldCodeForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    const QString code = term ? term->fieldCode().toUpper() : QString();
    if (code.isEmpty() || code == QLatin1String("ALL"))
        return QStringLiteral("");
    static const QHash<QString, QString> prefixes = {
        {QStringLiteral("TI"), QStringLiteral("intitle:")},
        {QStringLiteral("AU"), QStringLiteral("ininventor:")},
        {QStringLiteral("CORP"), QStringLiteral("ininventor:")},
        {QStringLiteral("GA"), QStringLiteral("ininventor:")},
        {QStringLiteral("INV"), QStringLiteral("ininventor:")},
        {QStringLiteral("AS"), QStringLiteral("inassignee:")},
        {QStringLiteral("CLASS"), QStringLiteral("uspclass:")},
        {QStringLiteral("INTL"), QStringLiteral("intlpclass:")},
        {QStringLiteral("PAT"), QStringLiteral("patent:")},
    };
    if (const auto found = prefixes.constFind(code); found != prefixes.constEnd())
        return found.value();
    if (code == QLatin1String("1AU") || code == QLatin1String("LAU")) {
        registerAuthorWarningForFieldCode(term);
        return QStringLiteral("ininventor:");
    }
    registerWarningForFieldCode(term);
    return QStringLiteral("");
}

void ZRSearchEngineOperationGooglePatents::performOperation()
{
    zr::feeds::runRangedFetchLoop(*this, defaultPageSize());
}

void ZRSearchEngineOperationGooglePatents::fetchQueryRange(std::pair<quint64, quint64> range)
{
    const QString encoded = encodedQuery();
    const auto delegate = searchOperationDelegate();
    const bool useProxy
        = delegate && zr::xml::startsWithTruth(delegate->preferenceForKey(patentsUseProxyKey).toString());
    const QString address = zr::webapi::proxiedAddress(
        baseURL().arg(encoded, QString::number(range.first), QString::number(defaultPageSize())), useProxy);
    ZRLogInfo(QStringLiteral("Query: %1").arg(address));
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        ZRLogWarning(QStringLiteral("Could not create URL for query: %1 (%2)").arg(query(), encodedQuery()));
        setError(zr::webapi::urlNotCreatedError(className()));
        return;
    }
    const zr::webapi::XMLAnswer answer = zr::webapi::fetchXMLAnswer(url, {}, true);
    if (answer.outcome != zr::webapi::XMLAnswer::Outcome::Document) {
        setError(zr::webapi::serviceUnavailableError(className()));
        return;
    }
    if (isCancelled())
        return;
    setTotalResultCount(999);
    parseResultRecords(QVariant::fromValue(answer.document));
}

void ZRSearchEngineOperationGooglePatents::parseResultRecords(const QVariant& records)
{
    if (!records.canConvert<ZRXMLDocument>())
        return;
    const ZRXMLDocument document = records.value<ZRXMLDocument>();
    if (document.isNull())
        return;
    const auto delegate = searchOperationDelegate();
    const qint64 quality = delegate ? delegate->quality() : 50;
    QList<std::shared_ptr<ZRPublication>> parsed;
    for (const ZRXMLNode& item : document.rootElement().nodesForXPath(QStringLiteral(".//item"))) {
        if (isCancelled())
            return;
        if (const auto publication = zr::googlepatents::parseResultRecord(item.toElement(), quality))
            parsed.append(publication);
    }
    if (!isCancelled() && !parsed.isEmpty())
        appendResults(parsed);
}

QList<std::shared_ptr<ZRPublication>> ZRSearchEngineOperationGooglePatents::parsedResultRecordsWithDocument(
    const ZRXMLDocument& document)
{
    QList<std::shared_ptr<ZRPublication>> parsed;
    if (document.isNull())
        return parsed;
    parsed.reserve(20);
    for (const ZRXMLNode& item : document.rootElement().nodesForXPath(QStringLiteral(".//item")))
        if (const auto publication = zr::googlepatents::parseResultRecord(item.toElement(), 50))
            parsed.append(publication);
    return parsed;
}

QString ZRSearchEngineOperationGooglePatents::additionalParameters() const
{
    std::lock_guard lock(m_parametersMutex);
    return m_additionalParameters;
}

void ZRSearchEngineOperationGooglePatents::setAdditionalParameters(const QString& parameters)
{
    std::lock_guard lock(m_parametersMutex);
    m_additionalParameters = parameters;
}
