#include "ZRFoundation/search/feedengines/ZRSearchEngineERIC.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/foundation/Conversions.h"
#include "ZRFoundation/foundation/DateExtensions.h"
#include "ZRFoundation/foundation/NameParsing.h"
#include "ZRFoundation/foundation/RegexParsing.h"
#include "ZRFoundation/foundation/StringExtensions.h"
#include "ZRFoundation/foundation/WebText.h"
#include "ZRFoundation/foundation/ZRAttributedString.h"
#include "ZRFoundation/foundation/ZRComposedDate.h"
#include "ZRFoundation/import/metadata/ZRMetadataParsing.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRKeyword.h"
#include "ZRFoundation/search/query/ZRQueryTerm.h"
#include "ZRFoundation/search/webapi/ZRWebAPIEngineSupport.h"
#include "platform/core/ZRLog.h"
#include "platform/xml/ZRXMLDocument.h"
#include "platform/xml/ZRXMLNodeList.h"

#include <QCoreApplication>
#include <QHash>
#include <QRegularExpression>
#include <QUrl>

namespace {

const QString ericBatchSizeKey = QStringLiteral("batch_size");
const QString ericUseProxyKey = QStringLiteral("use_proxy");
const QString ericDefaultHost = QStringLiteral("eric.ed.gov");

QString ericText(const char* text)
{
    return QCoreApplication::translate("ZRSearchEngineOperationERIC", text);
}

QString ericAddress(const QString& path)
{
    return zr::webapi::serviceAddress(ZRERICHostKey, ericDefaultHost, path);
}

std::optional<ZRComposedDate> ericPublicationDate(const QString& text)
{
    static const QString noMonth = QStringLiteral("-00-00");
    static const QString noDay = QStringLiteral("-00");
    if (text.endsWith(noMonth))
        return zr::parsedComposedDateWithFormat(text.chopped(noMonth.size()), QStringLiteral("yyyy"), true);
    if (text.endsWith(noDay))
        return zr::parsedComposedDateWithFormat(text.left(text.indexOf(noDay)), QStringLiteral("yyyy-MM"), true);
    return zr::parsedComposedDateWithFormat(text, QStringLiteral("yyyy-MM-dd"), true);
}

} // namespace

// --- Engine

QString ZRSearchEngineERIC::className() const
{
    return QStringLiteral("ZRSearchEngineERIC");
}

QString ZRSearchEngineERIC::name() const
{
    return QStringLiteral("ERIC");
}

QString ZRSearchEngineERIC::pluginOperationClass() const
{
    return QStringLiteral("ZRSearchEngineOperationERIC");
}

void ZRSearchEngineERIC::setupPlugin()
{
    ZRSearchEnginePlugin::setupPlugin();
    setAbbreviation(name());
    setIdentifier(ZRRepositoryIDSourceERIC);
    setWebsite(QUrl(ericAddress(QStringLiteral("/"))).authority());
    setQuality(75);
}

void ZRSearchEngineERIC::registerPrefs()
{
    ZRSearchEnginePlugin::registerPrefs();
    zr::webapi::registerDefaultPreference(*this, ericBatchSizeKey, QStringLiteral("30"));
    zr::webapi::registerDefaultPreference(*this, ericUseProxyKey, QStringLiteral("NO"));
}

void ZRSearchEngineERIC::restoreConfiguration()
{
    zr::webapi::restoreTextSettings(*this, {ericBatchSizeKey, ericUseProxyKey});
}

void ZRSearchEngineERIC::saveConfiguration()
{
    zr::webapi::saveTextSettings(*this, {ericBatchSizeKey, ericUseProxyKey});
}

std::shared_ptr<ZRSearchEnginePluginOperation> ZRSearchEngineERIC::newSearchOperation(
    const QString& query, const QVariantMap& settings, const std::weak_ptr<ZROperationObserver>& observer)
{
    return std::make_shared<ZRSearchEngineOperationERIC>(query, settings, operationDelegate(), observer);
}

// --- Operation

ZRSearchEngineOperationERIC::ZRSearchEngineOperationERIC(const QString& query, const QVariantMap& settings,
    const std::weak_ptr<ZRSearchEngineOperationDelegate>& delegate, const std::weak_ptr<ZROperationObserver>& observer)
    : ZRSearchEnginePluginOperation(query, settings, delegate, observer)
{ }

QString ZRSearchEngineOperationERIC::className() const
{
    return QStringLiteral("ZRSearchEngineOperationERIC");
}

QString ZRSearchEngineOperationERIC::baseURL() const
{
    return ericAddress(QStringLiteral("/ERICWebPortal/search/rssSearch.jsp?%1&ERICExtSearch_SearchCount=%2"
                                      "&eric_sortField=&pageSize=%3&eric_displayStartCount=%4"));
}

quint64 ZRSearchEngineOperationERIC::defaultPageSize() const
{
    return static_cast<quint64>(zr::webapi::positiveSetting(searchOperationDelegate().get(), ericBatchSizeKey, 30));
}

QString ZRSearchEngineOperationERIC::encodedQuery()
{
    {
        std::lock_guard lock(m_rowsMutex);
        m_parameters.clear();
        m_parameters.reserve(20);
        m_paramCount = 0;
    }
    setQuery(encodedQueryForTerm(parsedQuery()));
    if (m_requiresComplexityWarning)
        registerWarning(ericText("No support for complex searches using brackets, searching individual tokens instead."));
    return parameters().join(QLatin1Char('&'));
}

QString ZRSearchEngineOperationERIC::encodedQueryForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    if (!term)
        return QString();
    const auto right = term->rightExpression();
    const auto left = term->leftTerm();
    if (right) {
        m_requiresComplexityWarning = true;
        if (left)
            return encodedQueryForTerm(left) + encodedQueryForTerm(right);
        const QString row = searchTermForTerm(term);
        const QString rightRows = encodedQueryForTerm(right);
        appendParameter(row);
        return row + rightRows;
    }
    if (left) {
        m_requiresComplexityWarning = true;
        return encodedQueryForTerm(left);
    }
    const QString row = searchTermForTerm(term);
    appendParameter(row);
    return row;
}

void ZRSearchEngineOperationERIC::appendParameter(const QString& row)
{
    if (row.isEmpty())
        return;
    std::lock_guard lock(m_rowsMutex);
    m_parameters.append(row);
}

QString ZRSearchEngineOperationERIC::operatorStringForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    switch (term ? term->operatorType() : ZRQueryTermOperatorTypeAND) {
    case ZRQueryTermOperatorTypeNOT:
        return QStringLiteral("NOT");
    case ZRQueryTermOperatorTypeOR:
        return QStringLiteral("OR");
    default:
        return QStringLiteral("AND");
    }
}

QString ZRSearchEngineOperationERIC::searchTermForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    if (!term)
        return QString();
    QString value = leftOperandText(term);
    const QString code = term->fieldCode().toUpper();
    if (code == QLatin1String("DP") || code == QLatin1String("YR") || code == QLatin1String("CY")) {
        const zr::YearRange years = zr::yearRangeValue(value);
        // A date term that names no year would send -1 for both ends; the
        // portal is asked without a date range instead.
        if (years.location < 0)
            return QString();
        return QStringLiteral("&ERICExtSearch_PubDate_From=%1&ERICExtSearch_PubDate_To=%2")
            .arg(years.location)
            .arg(years.location + years.length);
    }
    if (term->shouldCanonicalizeSearchTerm())
        value = zr::canonicalStringValueLowerCase(value, false);
    else if (!value.startsWith(QLatin1Char('"')) && value.contains(QLatin1Char(' ')))
        value = zr::quotedString(value);
    qint64 row = 0;
    {
        std::lock_guard lock(m_rowsMutex);
        row = ++m_paramCount;
    }
    return QStringLiteral("ERICExtSearch_Operator_%1=%2&ERICExtSearch_SearchValue_%1=%3&ERICExtSearch_SearchType_%1=%4")
        .arg(QString::number(row), operatorStringForTerm(term), zr::webQueryString(value), fieldCodeForTerm(term));
}

QString ZRSearchEngineOperationERIC::fieldCodeForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    if (!term)
        return QStringLiteral("kw");
    static const QRegularExpression articleNumber(QStringLiteral("\\b(EJ[0-9]*\\z)"));
    if (articleNumber.match(leftOperandText(term)).hasMatch())
        return QStringLiteral("no");
    const QString code = term->fieldCode().toUpper();
    if (code.isEmpty() || code == QLatin1String("ALL"))
        return QStringLiteral("kw");
    if (code == QLatin1String("TIAB")) {
        registerWarning(ericText("No support for searching on title+abstract (TIAB), searching title instead."));
        return QStringLiteral("ti");
    }
    if (code == QLatin1String("1AU") || code == QLatin1String("LAU") || code == QLatin1String("CORP")) {
        registerAuthorWarningForFieldCode(term);
        return QStringLiteral("au");
    }
    static const QHash<QString, QString> types = {
        {QStringLiteral("TI"), QStringLiteral("ti")},
        {QStringLiteral("AU"), QStringLiteral("au")},
        {QStringLiteral("PB"), QStringLiteral("pb")},
        {QStringLiteral("AD"), QStringLiteral("co")},
        {QStringLiteral("SP"), QStringLiteral("sp")},
        {QStringLiteral("TA"), QStringLiteral("jn")},
        {QStringLiteral("SO"), QStringLiteral("jn")},
        {QStringLiteral("ISBN"), QStringLiteral("bn")},
        {QStringLiteral("ISSN"), QStringLiteral("sn")},
        {QStringLiteral("DOI"), QStringLiteral("id")},
        {QStringLiteral("ID"), QStringLiteral("no")},
        {QStringLiteral("SB"), QStringLiteral("kw")},
        {QStringLiteral("KW"), QStringLiteral("kw")},
        {QStringLiteral("MAJR"), QStringLiteral("kw")},
        {QStringLiteral("MH"), QStringLiteral("kw")},
    };
    if (const auto found = types.constFind(code); found != types.constEnd())
        return found.value();
    registerWarningForFieldCode(term);
    return QStringLiteral("kw");
}

QVariant ZRSearchEngineOperationERIC::fetchInfoForQuery()
{
    const QString base = baseURL();
    const QString rows = encodedQuery();
    const auto delegate = searchOperationDelegate();
    const bool useProxy = delegate && zr::xml::startsWithTruth(delegate->preferenceForKey(ericUseProxyKey).toString());
    const QString address = zr::webapi::proxiedAddress(base.arg(rows, QString::number(paramCount()),
                                                           QString::number(defaultPageSize()), QString::number(offset())),
        useProxy);
    ZRLogInfo(QStringLiteral("Query:%1").arg(address));
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        ZRLogWarning(QStringLiteral("Could not create URL for query:%1 (%2)").arg(query(), encodedQuery()));
        setError(zr::webapi::urlNotCreatedError(className()));
        return {};
    }
    const zr::webapi::XMLAnswer answer = zr::webapi::fetchXMLAnswer(url, {}, true);
    if (answer.outcome != zr::webapi::XMLAnswer::Outcome::Document) {
        setError(zr::webapi::serviceUnavailableError(className()));
        return {};
    }
    ZRLogInfo(QStringLiteral("XML:%1").arg(answer.document.xmlString(ZRXMLNode::PrettyPrint)));
    return QVariant::fromValue(answer.document);
}

void ZRSearchEngineOperationERIC::performOperation()
{
    parseQuery();
    ZRLogInfo(QStringLiteral("Connecting to %1...").arg(baseURL()));
    const QVariant document = fetchInfoForQuery();
    if (!error().isNull() || isCancelled())
        return;
    parseResultRecords(document);
    const quint64 count = resultCount();
    if (count == 0)
        setTotalResultCount(-1);
    else if (count < defaultBatchSize())
        setTotalResultCount(static_cast<qint64>(offset() + count));
    else
        setTotalResultCount(999);
}

void ZRSearchEngineOperationERIC::parseResultRecords(const QVariant& records)
{
    if (!records.canConvert<ZRXMLDocument>())
        return;
    const ZRXMLDocument document = records.value<ZRXMLDocument>();
    if (document.isNull())
        return;
    QList<std::shared_ptr<ZRPublication>> parsed;
    for (const ZRXMLNode& item : document.rootElement().nodesForXPath(QStringLiteral(".//item"))) {
        if (isCancelled())
            break;
        if (const auto publication = parseResultRecord(QVariant::fromValue(item.toElement())))
            parsed.append(publication);
    }
    if (!parsed.isEmpty())
        appendResults(parsed);
}

std::shared_ptr<ZRPublication> ZRSearchEngineOperationERIC::parseResultRecord(const QVariant& value)
{
    const ZRXMLElement item = value.value<ZRXMLElement>();
    if (item.isNull() || isCancelled())
        return nullptr;
    const auto delegate = searchOperationDelegate();
    const auto publication = readItem(item, delegate ? delegate->quality() : 75);
    return zr::webapi::finishedResultRecord(publication, [this] { return isCancelled(); });
}

std::shared_ptr<ZRPublication> ZRSearchEngineOperationERIC::readItem(const ZRXMLElement& item, qint64 quality)
{
    if (item.isNull())
        return nullptr;
    auto publication = zr::webapi::newResultRecord(quality);
    ZRPublication& p = *publication;
    const QString accession = zr::firstStringValue(item.nodesForXPath(QStringLiteral(".//guid")));
    if (!accession.isNull()) {
        QVariantMap repositories = p.tempRepositoryDict();
        repositories.insert(ZRRepositoryIDSourceERIC, accession);
        p.setTempRepositoryDict(repositories);
    }
    QString title = zr::firstStringValue(item.nodesForXPath(QStringLiteral(".//title")));
    if (!title.isNull()) {
        const QString prefix = accession + QStringLiteral(" - ");
        if (!accession.isEmpty() && title.startsWith(prefix))
            title = title.mid(prefix.size());
        p.setAttributedTitle(ZRAttributedString(title));
    }
    const QString link = zr::firstStringValue(item.nodesForXPath(QStringLiteral(".//link")));
    if (!link.isNull()) {
        QVariantMap urls = p.tempURLDict();
        urls.insert(ZRRepositoryIDSourceERIC, link);
        p.setTempURLDict(urls);
    }
    const QString description = zr::firstStringValue(item.nodesForXPath(QStringLiteral(".//description")));
    if (!description.isNull())
        p.setSummary(zr::import::xmlUnescapedString(description));
    const QString authorText = zr::firstStringValue(item.nodesForXPath(QStringLiteral(".//author")));
    if (!authorText.isNull()) {
        QVariantList authors = p.tempAuthorArray();
        for (const QString& person : authorText.split(QStringLiteral("; "))) {
            const QVariantMap name = zr::parsedName(person);
            if (name.isEmpty()) {
                ZRLogInfo(QStringLiteral("No last name found -> skipped:%1").arg(person));
                continue;
            }
            authors.append(QVariantMap{{QStringLiteral("contributors/node"), name}});
        }
        p.setTempAuthorArray(authors);
    }
    const QString date = zr::firstStringValue(item.nodesForXPath(QStringLiteral(".//pubDate")));
    if (!date.isNull())
        if (const auto composed = ericPublicationDate(date.trimmed()))
            p.setComposedPublicationDate(*composed);
    const QList<ZRXMLNode> categories = item.nodesForXPath(QStringLiteral(".//category"));
    if (!categories.isEmpty()) {
        QVariantList keywords = p.tempKeywordArray();
        keywords.reserve(keywords.size() + categories.size());
        for (const ZRXMLNode& category : categories)
            keywords.append(ZRKeyword::tempKeywordDictionaryWithName(category.stringValue(), 0));
        p.setTempKeywordArray(keywords);
    }
    return publication;
}

qint64 ZRSearchEngineOperationERIC::paramCount() const
{
    std::lock_guard lock(m_rowsMutex);
    return m_paramCount;
}

void ZRSearchEngineOperationERIC::setParamCount(qint64 count)
{
    std::lock_guard lock(m_rowsMutex);
    m_paramCount = count;
}

QStringList ZRSearchEngineOperationERIC::parameters() const
{
    std::lock_guard lock(m_rowsMutex);
    return m_parameters;
}

void ZRSearchEngineOperationERIC::setParameters(const QStringList& parameters)
{
    std::lock_guard lock(m_rowsMutex);
    m_parameters = parameters;
}
