/*
 * Searches a humanities journal service by posting its advanced search form and reading the HTML
 * answer into publications. The engine holds the settings and makes the operation, which reaches
 * those settings through its delegate. Within the operation, formBody translates the parsed query,
 * fetchInfoForQuery posts it to baseURL and returns the tidied page, parseResultRecords splits
 * that page into entries, and parseResultRecord fills a publication from one entry. The
 * translating methods share m_rows, so its count must be read after the translation that fills it.
 * A failed fetch sets an error and returns an invalid value; a cancelled one returns an invalid
 * value without an error.
 */
#include "ZRFoundation/search/pages/ZRSearchEngineProjectMuse.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/foundation/CiteTextSupport.h"
#include "ZRFoundation/foundation/Conversions.h"
#include "ZRFoundation/foundation/DateExtensions.h"
#include "ZRFoundation/foundation/Digests.h"
#include "ZRFoundation/foundation/NameParsing.h"
#include "ZRFoundation/foundation/RegexParsing.h"
#include "ZRFoundation/foundation/WebText.h"
#include "ZRFoundation/foundation/ZRMutableStyledString.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRKeyword.h"
#include "ZRFoundation/search/pages/ZRPageEngineSupport.h"
#include "ZRFoundation/search/query/ZRQueryTerm.h"
#include "ZRFoundation/search/query/ZRQueryTermFieldCodes.h"
#include "ZRFoundation/search/sru/ZRSearchEngineSRU.h"
#include "ZRFoundation/search/webapi/ZRWebAPIEngineSupport.h"
#include "platform/core/ZRLog.h"
#include "platform/http/ZRHTTPClient.h"
#include "platform/xml/ZRXMLDocument.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QUrl>

namespace {

// Passed by museAddress along with the key of the configurable host, so the form address, the
// website and the base for result links all follow one setting.
const QString museDefaultHost = QStringLiteral("muse.jhu.edu");

QString museText(const char* text)
{
    // The context must stay the one the translations are filed under; with another, Qt finds no
    // entry and returns the English source text.
    return QCoreApplication::translate("ZRSearchEngineOperationProjectMuse", text);
}

// The comparison is exact and case-sensitive, so the caller converts the code to upper case first.
bool museCodeIn(const QString& code, std::initializer_list<const char*> codes)
{
    for (const char* one : codes)
        if (code == QLatin1String(one))
            return true;
    return false;
}

QString museAddress(const QString& path)
{
    return zr::pages::serviceAddress(zr::pages::projectMuseHostKey, museDefaultHost, path);
}

// The string value of the first node the path finds below the node; null
// when it finds none.
QString museFirstValue(const ZRXMLNode& node, const QString& path)
{
    const QList<ZRXMLNode> found = node.nodesForXPath(path);
    // The fallback has to be a null string, not an empty one: parseResultRecord uses isNull() to
    // tell a missing division from one that was found.
    return found.isEmpty() ? QString() : found.first().stringValue();
}

// One ", "-separated part of the pages division after the container title.
void museReadPagesPart(ZRPublication& publication, const QString& part)
{
    // Both patterns expect digits and a single bracketed word. "p. 45 (Review)" gives start page
    // 45 and kind Review; "pp. 101-120 (Article)" gives 101, 120 and Article.
    static const QRegularExpression onePage(QStringLiteral("p. (\\d*) \\((\\w*)\\)"));
    static const QRegularExpression pageRange(QStringLiteral("pp. (\\d*)-(\\d*) \\((\\w*)\\)"));
    // The prefix decides how a part is read, and 7 is the length of both "Volume " and "Number ".
    // "Volume 12" therefore leaves "12". A part starting with "pp. " does not start with "p. ", so
    // the order of those two tests does not matter.
    if (part.startsWith(QLatin1String("Volume "))) {
        publication.setVolume(zr::webapi::trimmedOfPunctuation(part.mid(7)));
    } else if (part.startsWith(QLatin1String("Number "))) {
        publication.setNumber(zr::webapi::trimmedOfPunctuation(part.mid(7)));
    } else if (part.startsWith(QLatin1String("p. "))) {
        const QRegularExpressionMatch match = onePage.match(part);
        // Without a match, pages and kind keep the values they had.
        if (match.hasMatch()) {
            publication.setStartpage(match.captured(1));
            publication.setKind(match.captured(2));
        }
    } else if (part.startsWith(QLatin1String("pp. "))) {
        const QRegularExpressionMatch match = pageRange.match(part);
        if (match.hasMatch()) {
            publication.setStartpage(match.captured(1));
            publication.setEndpage(match.captured(2));
            publication.setKind(match.captured(3));
        }
    } else if (part.size() > 3) {
        // What carries no known prefix is tried as a month and year, such as "March 2005"; text
        // that does not parse leaves the date untouched.
        if (const auto date = zr::parsedComposedDateWithFormat(part, QStringLiteral("MMMM yyyy"), true))
            publication.setComposedPublicationDate(date);
    }
}

} // namespace

// --- Engine

QString ZRSearchEngineProjectMuse::className() const
{
    return QStringLiteral("ZRSearchEngineProjectMuse");
}

QString ZRSearchEngineProjectMuse::name() const
{
    return QStringLiteral("Project Muse");
}

QString ZRSearchEngineProjectMuse::pluginOperationClass() const
{
    return QStringLiteral("ZRSearchEngineOperationProjectMuse");
}

void ZRSearchEngineProjectMuse::setupPlugin()
{
    ZRSearchEnginePlugin::setupPlugin();
    setAbbreviation(QCoreApplication::translate("ZRSearchEngineProjectMuse", "Proj Muse"));
    setIdentifier(ZRRepositoryIDSourcePMUSE);
    // The authority is the host with its port, if one is configured, so a service on a port of its
    // own keeps it here.
    setWebsite(QUrl(museAddress(QStringLiteral("/"))).authority());
    setQuality(50);
}

void ZRSearchEngineProjectMuse::registerPrefs()
{
    ZRSearchEnginePlugin::registerPrefs();
    // The same number is the fallback in defaultPageSize. Change both together, or the batch size
    // will depend on whether the setting has been registered.
    zr::pages::registerSettings(*this, QStringLiteral("30"), false);
}

void ZRSearchEngineProjectMuse::restoreConfiguration()
{
    zr::pages::restoreSettings(*this);
}

void ZRSearchEngineProjectMuse::saveConfiguration()
{
    zr::pages::saveSettings(*this);
}

std::shared_ptr<ZRSearchEnginePluginOperation> ZRSearchEngineProjectMuse::newSearchOperation(
    const QString& query, const QVariantMap& settings, const std::weak_ptr<ZROperationObserver>& observer)
{
    // The operation holds the engine only through a weak pointer. Its methods fetch the delegate
    // afresh on each use and must allow for the engine being gone.
    return std::make_shared<ZRSearchEngineOperationProjectMuse>(query, settings, operationDelegate(), observer);
}

// --- Operation

ZRSearchEngineOperationProjectMuse::ZRSearchEngineOperationProjectMuse(const QString& query,
    const QVariantMap& settings, const std::weak_ptr<ZRSearchEngineOperationDelegate>& delegate,
    const std::weak_ptr<ZROperationObserver>& observer)
    : ZRSearchEnginePluginOperation(query, settings, delegate, observer)
{ }

QString ZRSearchEngineOperationProjectMuse::className() const
{
    return QStringLiteral("ZRSearchEngineOperationProjectMuse");
}

QString ZRSearchEngineOperationProjectMuse::baseURL() const
{
    const QString plain = museAddress(QStringLiteral("/search"));
    const auto delegate = searchOperationDelegate();
    // The local shared pointer keeps the engine alive while the helper works with the raw one.
    if (!zr::pages::usesProxy(delegate.get()))
        return plain;
    const QString proxy = zr::pages::proxyTemplate();
    // The proxy's host is appended to the service host; the template's one
    // placeholder is filled as text.
    return proxy.isEmpty() ? plain : ZRSearchEngineOperationJSTOR::proxiedEndpoint(plain, proxy);
}

quint64 ZRSearchEngineOperationProjectMuse::defaultPageSize() const
{
    const auto delegate = searchOperationDelegate();
    // Read from the setting on each call, so a changed batch size shows up in the next form body.
    return static_cast<quint64>(zr::webapi::positiveSetting(delegate.get(), zr::pages::batchSizeKey, 30));
}

QString ZRSearchEngineOperationProjectMuse::encodedQuery()
{
    // In the order they were filled (the last leaf first); this form
    // searches bracketed groups as their words, without a warning.
    return m_rows
        .translate(parsedQuery(), [this](const std::shared_ptr<ZRQueryTerm>& leaf) { return searchTermForTerm(leaf); })
        .join(QLatin1Char('&'));
}

QString ZRSearchEngineOperationProjectMuse::encodedQueryForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    return m_rows.translateTerm(
        term, [this](const std::shared_ptr<ZRQueryTerm>& leaf) { return searchTermForTerm(leaf); });
}

QString ZRSearchEngineOperationProjectMuse::operatorStringForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    return zr::pages::formOperator(term);
}

QString ZRSearchEngineOperationProjectMuse::searchTermForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    if (!term)
        return QString();
    const QString text = leftOperandText(term);
    const QString code = term->fieldCode();
    if (code == ZRQueryTermFieldCodeDatePublished || code == ZRQueryTermFieldCodeYear
        || code == ZRQueryTermFieldCodeConferenceYear) {
        // A date without a year asks for no dates at all.
        const zr::YearRange range = zr::yearRangeValue(text);
        if (range.location < 0)
            return QString();
        // A range with location 2001 and length 4 becomes firstyear=2001 and lastyear=2005. This
        // branch returns before nextRow() is called, so a date takes no row number here. The
        // leading "&" doubles the separator once the rows are joined.
        return QStringLiteral("&firstyear=%1&lastyear=%2").arg(range.location).arg(range.location + range.length);
    }
    const QString value = zr::pages::formSearchText(term);
    const QString op = operatorStringForTerm(term);
    const QString section = fieldCodeForTerm(term);
    // The three fields of a row must carry the same number, so it is taken once and reused.
    const QString n = QString::number(m_rows.nextRow());
    // With row 1, operator AND, value hamlet and section title, the result is
    // "bool1=AND&search1=hamlet&section1=title".
    return QStringLiteral("bool") + n + QLatin1Char('=') + op + QStringLiteral("&search") + n + QLatin1Char('=') + value
        + QStringLiteral("&section") + n + QLatin1Char('=') + section;
}

QString ZRSearchEngineOperationProjectMuse::fieldCodeForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    // A null term counts as one without a code and searches the full content. Upper case lets "ti"
    // and "TI" reach the same section.
    const QString code = term ? term->fieldCode().toUpper() : QString();
    if (code.isEmpty() || museCodeIn(code, {"ALL", "TW"}))
        return QStringLiteral("content");
    if (code == QLatin1String("TI"))
        return QStringLiteral("title");
    if (code == QLatin1String("TIAB")) {
        registerWarning(museText("No support for searching on title+abstract (TIAB), searching title instead."));
        return QStringLiteral("title");
    }
    if (code == QLatin1String("AU"))
        return QStringLiteral("author");
    // The form has one author section, so first author, last author and corporate author all widen
    // to it, and the user is warned that the search is broader than asked.
    if (museCodeIn(code, {"1AU", "LAU", "CORP"})) {
        registerAuthorWarningForFieldCode(term);
        return QStringLiteral("author");
    }
    if (museCodeIn(code, {"SB", "KW", "MAJR", "MH"}))
        return QStringLiteral("discipline");
    // An unknown code still searches, in the full content, but not silently.
    registerWarningForFieldCode(term);
    return QStringLiteral("content");
}

QString ZRSearchEngineOperationProjectMuse::formBody()
{
    // The translation must come first: it fills m_rows, and paramCount() reads from there. Read
    // earlier, the count would belong to the previous translation.
    const QString rows = encodedQuery();
    const quint64 count = paramCount();
    // With two counted rows, a batch size of 30 and an offset of 30, the body has numterms=2,
    // items_on_page=30 and m=30. The offset is sent as it is, without adding one.
    return QStringLiteral("action=search&searchtype=advanced&numterms=") + QString::number(count) + QLatin1Char('&')
        + rows + QStringLiteral("&&sort=Relevance&items_on_page=") + QString::number(defaultPageSize())
        + QStringLiteral("&m=") + QString::number(offset());
}

QVariant ZRSearchEngineOperationProjectMuse::fetchInfoForQuery()
{
    const std::optional<QUrl> address = zr::pages::requestURL(baseURL());
    if (!address) {
        ZRLogError(QStringLiteral("Could not create URL for query:%1 (%2)").arg(query(), encodedQuery()));
        setError(zr::webapi::urlNotCreatedError(className()));
        return {};
    }
    // Built once and kept, because each call of formBody() translates the query again. The log,
    // the length and the request then all speak of the same bytes.
    const QByteArray body = formBody().toUtf8();
    ZRLogInfo(QStringLiteral("Query:%1").arg(QString::fromUtf8(body)));
    const QUrl& url = *address;
    ZRHTTPRequest request(url);
    request.method = "POST";
    request.body = body;
    // The size is that of the UTF-8 bytes, not of the characters.
    request.setHeader("Content-Length", QByteArray::number(body.size()));
    request.setHeader("Content-Type", "application/x-www-form-urlencoded");
    // The configured service may be a machine of one's own; the redirects it
    // answers with are held to the public network.
    request.refusesLocalPeers = true;
    request.trustedOrigin = url;
    request.maximumBodySize = zr::pages::maximumPageSize;
    const ZRHTTPResult result = zr::http::send(request);
    const int status = result.response.statusCode();
    // An answer outside 200 to 299, or one of nothing but white space, counts as a failure just as
    // a transport error does.
    if (!result.error.isNull() || status < 200 || status >= 300 || result.data.trimmed().isEmpty()) {
        ZRLogInfo(QStringLiteral("Could not fetch Project Muse data from %1 (%2 -> %3)")
                      .arg(url.toString(QUrl::FullyEncoded), QString::number(status), result.error.localizedDescription()));
        setError(zr::webapi::serviceUnavailableError(className()));
        return {};
    }
    ZRError parseError;
    // Tidy mode turns the HTML into a tree that the XPath expressions can search.
    const ZRXMLDocument document = ZRXMLDocument::fromData(result.data, ZRXMLDocument::Tidy, &parseError);
    if (document.isNull() || document.rootElement().isNull()) {
        ZRLogError(QStringLiteral("%1: the page is no document: %2").arg(className(), parseError.localizedDescription()));
        setError(zr::webapi::serviceUnavailableError(className()));
        return {};
    }
    // Checked once the slow steps are over; no error is set, since stopping is not a failure.
    if (isCancelled())
        return {};
    const QList<ZRXMLNode> counts = document.rootElement().nodesForXPath(
        QStringLiteral(".//div[@class=\"resultdisplay\"]/strong[1]/node()[1]"));
    if (!counts.isEmpty()) {
        // In "1-30 of 1,234 results" the group captures "1,234", commas included, and pageCount
        // turns it into a number. If the heading is missing or worded differently, the total stays
        // as it was.
        static const QRegularExpression results(QStringLiteral(" ([\\d,]*) results"));
        const QRegularExpressionMatch match = results.match(counts.first().stringValue());
        if (match.hasMatch())
            setTotalResultCount(zr::pages::pageCount(match.captured(1)).value_or(0));
    }
    return QVariant::fromValue(document);
}

void ZRSearchEngineOperationProjectMuse::parseResultRecords(const QVariant& records)
{
    if (!records.canConvert<ZRXMLDocument>())
        return;
    const ZRXMLElement root = records.value<ZRXMLDocument>().rootElement();
    if (root.isNull())
        return;
    qsizetype read = 0;
    for (const ZRXMLNode& column : root.nodesForXPath(QStringLiteral(".//td[@class=\"resultscol\"]"))) {
        // The text between entries (white space) is no entry.
        for (const ZRXMLElement& entry : zr::webapi::childElementsOf(column)) {
            // The limit counts entries looked at, including those that yield no publication, and
            // it runs across all columns. Reaching it ends both loops.
            if (isCancelled() || read++ >= zr::pages::maximumPageRecords)
                return;
            // Each publication is handed over as soon as it is read, so a later cancellation does
            // not withdraw the earlier ones.
            if (const auto publication = parseResultRecord(QVariant::fromValue(entry)))
                appendResults({publication});
        }
    }
}

std::shared_ptr<ZRPublication> ZRSearchEngineOperationProjectMuse::parseResultRecord(const QVariant& record)
{
    const ZRXMLElement entry = record.value<ZRXMLElement>();
    if (entry.isNull() || isCancelled())
        return nullptr;
    const auto delegate = searchOperationDelegate();
    // Without an engine the quality falls back to 50, the value setupPlugin gives.
    auto publication = zr::webapi::newResultRecord(delegate ? delegate->quality() : 50);
    publication->setTempURLDict({});

    const QList<ZRXMLNode> titles = entry.nodesForXPath(QStringLiteral("./div[@class=\"title\"]"));
    if (!titles.isEmpty()) {
        ZRMutableStyledString plain;
        plain.appendString(titles.first().stringValue().trimmed());
        publication->setAttributedTitle(plain);
    }

    const QList<ZRXMLNode> authors = entry.nodesForXPath(QStringLiteral("./div[@class=\"authors\"]/a"));
    if (!authors.isEmpty()) {
        QVariantList people = publication->tempAuthorArray();
        for (const ZRXMLNode& link : authors) {
            const QString text = zr::webapi::trimmedOfPunctuation(link.stringValue());
            const QVariantMap name = zr::parsedName(text);
            // A link whose text yields no name is left out, and the other authors of the entry are
            // kept.
            if (name.isEmpty()) {
                ZRLogInfo(QStringLiteral("No last name found -> skipped:%1").arg(text));
                continue;
            }
            people.append(QVariantMap{{QStringLiteral("contributors/node"), name}});
        }
        publication->setTempAuthorArray(people);
    }

    const QString pages = museFirstValue(entry, QStringLiteral("./div[@class=\"pages\"]"));
    if (!pages.isNull()) {
        // "Some Journal, Volume 12, Number 3, March 2005, pp. 101-120 (Article)" splits into the
        // container title and four parts for museReadPagesPart. Splitting gives at least one
        // element even for empty text, so first() is valid.
        const QStringList parts = pages.split(QStringLiteral(", "));
        QVariantMap container = publication->tempBundleDict();
        container.insert(QStringLiteral("title"), parts.first().trimmed());
        publication->setTempBundleDict(container);
        if (parts.size() > 1) {
            for (qsizetype index = 1; index < parts.size(); ++index)
                museReadPagesPart(*publication, parts.at(index).trimmed());
            // Only a type still at 999 is replaced; any other value stays. A container title with
            // "proceedings" or "conference" in it, in any case, gets subtype 420, others 400.
            if (publication->type() == 999) {
                const QString lower = parts.first().toLower();
                const bool meeting = lower.contains(QLatin1String("proceedings")) || lower.contains(QLatin1String("conference"));
                publication->setType(400);
                publication->setSubtype(meeting ? 420 : 400);
            }
        }
    }

    const QString doi = museFirstValue(entry, QStringLiteral("./div[@class=\"doi\"]"));
    if (!doi.isNull()) {
        // Text in which no DOI is recognised leaves the field unset.
        const QString value = zr::doiValue(doi);
        if (!value.isEmpty())
            publication->setDoi(value);
    }

    const QString summary = museFirstValue(entry, QStringLiteral("./abstract/p"));
    if (!summary.isNull())
        publication->setSummary(zr::stringByRemovingMultipleSpaces(summary.trimmed()));

    const QList<ZRXMLNode> subjects = entry.nodesForXPath(QStringLiteral("./div[@class=\"subjects\"]/ul/li/a"));
    if (!subjects.isEmpty()) {
        QVariantList keywords = publication->tempKeywordArray();
        for (const ZRXMLNode& link : subjects) {
            const QString name = link.stringValue().trimmed();
            if (!name.isEmpty())
                keywords.append(ZRKeyword::tempKeywordDictionaryWithName(name, 0));
        }
        publication->setTempKeywordArray(keywords);
    }

    QString html;
    QString pdf;
    // Built with museAddress and not baseURL, so the proxy's host does not enter the base for the
    // links.
    const QString root = museAddress(QStringLiteral("/"));
    const QList<ZRXMLNode> versions
        = entry.nodesForXPath(QStringLiteral("./div[@class=\"links\"]/p[@class=\"version\"]/a"));
    qsizetype looked = 0;
    for (const ZRXMLNode& link : versions) {
        // Stops once both addresses are found or after maximumVersionLinks links, counting those
        // without a usable address too.
        if ((!html.isEmpty() && !pdf.isEmpty()) || looked++ >= maximumVersionLinks)
            break;
        const ZRXMLNode href = link.toElement().attributeForName(QStringLiteral("href"));
        if (href.isNull())
            continue;
        const QString address = zr::pages::acceptableAddress(href.stringValue(), root);
        if (address.isEmpty())
            continue;
        const QString text = zr::webapi::trimmedOfPunctuation(link.stringValue());
        // The first fitting link of each sort wins. With "HTML", "PDF" and a further "PDF", the
        // third is never examined.
        if (html.isEmpty() && text.contains(QLatin1String("HTML"), Qt::CaseInsensitive))
            html = address;
        else if (pdf.isEmpty() && text.contains(QLatin1String("PDF"), Qt::CaseInsensitive))
            pdf = address;
    }
    if (!html.isEmpty())
        zr::webapi::insertTempURL(*publication, ZRRepositoryIDSourcePMUSE, html);
    if (!pdf.isEmpty())
        zr::webapi::insertTempURL(*publication, ZRExternalURLSourceDownload, pdf);
    // The identifier comes from the HTML address, so the same address gives the same eight
    // characters in every search. An entry without one, even if it has a PDF, gets a random
    // identifier that differs each time it is read.
    zr::webapi::insertTempRepositoryID(*publication, ZRRepositoryIDSourcePMUSE,
        html.isEmpty() ? zr::pages::randomIdentifier() : zr::md5DigestString(html).left(8));

    // The check is passed along so that the finishing step can notice a cancellation as well.
    return zr::webapi::finishedResultRecord(publication, [this] { return isCancelled(); });
}

QStringList ZRSearchEngineOperationProjectMuse::parameters() const
{
    return m_rows.rows();
}

void ZRSearchEngineOperationProjectMuse::setParameters(const QStringList& parameters)
{
    m_rows.setRows(parameters);
}

// Sent to the service as numterms by formBody.
quint64 ZRSearchEngineOperationProjectMuse::paramCount() const
{
    return m_rows.count();
}

void ZRSearchEngineOperationProjectMuse::setParamCount(quint64 count)
{
    m_rows.setCount(count);
}

QString ZRSearchEngineOperationProjectMuse::translatedQuery() const
{
    return m_rows.text();
}
