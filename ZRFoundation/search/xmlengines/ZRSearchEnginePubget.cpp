/*
 * Turns a parsed query into a single request to the Pubget service and reads the XML answer into
 * temporary publications. The engine registers and stores the two settings and hands its delegate
 * to each operation, which reads them back through it. In a run, fetchInfoForQuery has the query
 * translated term by term, fills the two places baseURL leaves open, fetches the answer and sets
 * the total. The document it returns is what parseResultRecords expects, and readArticle then
 * reads one article element at a time without touching the operation's state.
 */
#include "ZRFoundation/search/xmlengines/ZRSearchEnginePubget.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/files/ZRNetworkStatusController.h"
#include "ZRFoundation/foundation/Conversions.h"
#include "ZRFoundation/foundation/DateExtensions.h"
#include "ZRFoundation/foundation/Filtering.h"
#include "ZRFoundation/foundation/RegexParsing.h"
#include "ZRFoundation/foundation/ZRComposedDate.h"
#include "ZRFoundation/foundation/ZRAttributedString.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRKeyword.h"
#include "ZRFoundation/search/query/ZRQueryTerm.h"
#include "ZRFoundation/search/webapi/ZRWebAPIEngineSupport.h"
#include "platform/core/ZRLog.h"
#include "platform/xml/ZRXMLElement.h"
#include "platform/xml/ZRXMLNodeList.h"

#include <QCoreApplication>
#include <QSet>

namespace {

const QString pubgetBatchSizeKey = QStringLiteral("batch_size");

QString pubgetText(const char* text)
{
    return QCoreApplication::translate("ZRSearchEngineOperationPubget", text);
}

QString pubgetServiceAddress(const QString& path)
{
    return zr::webapi::serviceAddress(ZRPubgetHostKey, QStringLiteral("pubget.com"), path);
}

// The host of the address the library's proxy template makes of a dummy
// text; null without a template or when it yields no address.
QString pubgetProxyHost()
{
    const QString proxyTemplate = ZRNetworkStatusController::sharedNetworkStatusController()->ezproxyTemplate();
    if (proxyTemplate.isEmpty())
        return QString();
    QString filled = proxyTemplate;
    // The marker has to go before the address is parsed: "%@" is no valid percent escape, so
    // strict parsing would refuse the template as it stands.
    filled.replace(QStringLiteral("%@"), QStringLiteral("justsomestring"));
    const QUrl proxy(filled, QUrl::StrictMode);
    if (!proxy.isValid() || proxy.host().isEmpty())
        return QString();
    // The ASCII form: a host in another script travels as its punycode.
    return proxy.host(QUrl::FullyEncoded);
}

// The string value of the first node the relative path finds; null for none.
QString pubgetFirstText(const ZRXMLNode& node, const QString& path)
{
    return zr::firstStringValue(node.nodesForXPath(path));
}

} // namespace

// --- Engine

QString ZRSearchEnginePubget::className() const
{
    return QStringLiteral("ZRSearchEnginePubget");
}

QString ZRSearchEnginePubget::name() const
{
    return QStringLiteral("Pubget");
}

QString ZRSearchEnginePubget::pluginOperationClass() const
{
    return QStringLiteral("ZRSearchEngineOperationPubget");
}

void ZRSearchEnginePubget::setupPlugin()
{
    ZRSearchEnginePlugin::setupPlugin();
    setAbbreviation(name());
    setIdentifier(ZRRepositoryIDSourcePUBGET);
    // The authority rather than the bare host, so a port in the configured address stays part of
    // the web site.
    setWebsite(QUrl(pubgetServiceAddress(QStringLiteral("/"))).authority());
    setQuality(90);
}

void ZRSearchEnginePubget::registerPrefs()
{
    ZRSearchEnginePlugin::registerPrefs();
    zr::webapi::registerDefaultPreference(*this, pubgetBatchSizeKey, QStringLiteral("30"));
    zr::webapi::registerDefaultPreference(*this, useProxyKey, QStringLiteral("NO"));
}

void ZRSearchEnginePubget::restoreConfiguration()
{
    zr::webapi::restoreTextSettings(*this, {pubgetBatchSizeKey, useProxyKey});
}

void ZRSearchEnginePubget::saveConfiguration()
{
    zr::webapi::saveTextSettings(*this, {pubgetBatchSizeKey, useProxyKey});
}

std::shared_ptr<ZRSearchEnginePluginOperation> ZRSearchEnginePubget::newSearchOperation(
    const QString& query, const QVariantMap& settings, const std::weak_ptr<ZROperationObserver>& observer)
{
    return std::make_shared<ZRSearchEngineOperationPubget>(query, settings, operationDelegate(), observer);
}

// --- Operation

ZRSearchEngineOperationPubget::ZRSearchEngineOperationPubget(const QString& query, const QVariantMap& settings,
    const std::weak_ptr<ZRSearchEngineOperationDelegate>& delegate, const std::weak_ptr<ZROperationObserver>& observer)
    : ZRSearchEnginePluginOperation(query, settings, delegate, observer)
{ }

QString ZRSearchEngineOperationPubget::className() const
{
    return QStringLiteral("ZRSearchEngineOperationPubget");
}

QString ZRSearchEngineOperationPubget::baseURL() const
{
    const QString address = pubgetServiceAddress(QStringLiteral("/developer/public/search?q=%1&count=%2"));
    const auto delegate = searchOperationDelegate();
    const QVariant useProxy = delegate ? delegate->preferenceForKey(ZRSearchEnginePubget::useProxyKey) : QVariant();
    // Without a delegate or a stored value the proxy counts as off, and the plain address is
    // returned.
    if (!useProxy.isValid() || !zr::xml::startsWithTruth(useProxy.toString()))
        return address;
    const QString host = pubgetProxyHost();
    if (host.isEmpty())
        return address;
    // The host goes after the two open places, which fetchInfoForQuery still has to fill. It is
    // escaped as a value, so it cannot start a parameter of its own.
    return address + QStringLiteral("&institution=") + zr::webapi::queryValue(host);
}

quint64 ZRSearchEngineOperationPubget::defaultPageSize() const
{
    // The setting is either positive or replaced by 30, so the cast to an unsigned number cannot
    // wrap.
    return static_cast<quint64>(zr::webapi::positiveSetting(searchOperationDelegate().get(), pubgetBatchSizeKey, 30));
}

QString ZRSearchEngineOperationPubget::encodedQuery()
{
    const QString text = encodedQueryForTerm(parsedQuery());
    // The operation keeps the readable translation, which the log lines in fetchInfoForQuery
    // print, while the caller gets the escaped form. A null translation is stored too and comes
    // back as null, which fetchInfoForQuery reports as an error.
    setQuery(text);
    // One value: "&", "=" and "#" in the query cannot add parameters.
    return text.isNull() ? QString() : zr::webapi::queryValue(text);
}

// Looks the code up in three steps: a translation from the table, an empty field with a warning
// for codes the service does not take, and otherwise the code itself. So "SO" gives "ta", "ISBN"
// gives an empty text, and "TIAB" passes through for searchTermForTerm to treat on its own. A
// missing term or code gives an empty field without a warning.
QString ZRSearchEngineOperationPubget::fieldCodeForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    const QString code = term ? term->fieldCode() : QString();
    if (code.isEmpty())
        return QStringLiteral("");
    static const QHash<QString, QString> fields = {
        {QStringLiteral("TA"), QStringLiteral("ta")},
        {QStringLiteral("SO"), QStringLiteral("ta")},
        {QStringLiteral("IP"), QStringLiteral("issue")},
        {QStringLiteral("KW"), QStringLiteral("keyword")},
        {QStringLiteral("MAJR"), QStringLiteral("mesh")},
        {QStringLiteral("MH"), QStringLiteral("mesh")},
        {QStringLiteral("ID"), QStringLiteral("pmid")},
        {QStringLiteral("ACC"), QStringLiteral("pmid")},
        {QStringLiteral("OPEN"), QStringLiteral("access")},
        {QStringLiteral("AD"), QStringLiteral("affiliation")},
        {QStringLiteral("1AU"), QStringLiteral("first_author")},
        {QStringLiteral("LAU"), QStringLiteral("last_author")},
        {QStringLiteral("PT"), QStringLiteral("publication_type")},
        {QStringLiteral("CHEM"), QStringLiteral("chemical")},
    };
    if (const auto found = fields.constFind(code); found != fields.constEnd())
        return found.value();
    static const QSet<QString> unsupported = {QStringLiteral("ISBN"), QStringLiteral("ED"), QStringLiteral("LA"),
        QStringLiteral("SC"), QStringLiteral("ORG"), QStringLiteral("CORP"), QStringLiteral("GA"), QStringLiteral("PB"),
        QStringLiteral("GN"), QStringLiteral("PDF"), QStringLiteral("RV"), QStringLiteral("NT"), QStringLiteral("RT"),
        QStringLiteral("SUPPL"), QStringLiteral("CONF"), QStringLiteral("PAT"), QStringLiteral("CAS"),
        QStringLiteral("CODEN"), QStringLiteral("RW"), QStringLiteral("AV"), QStringLiteral("LOC"), QStringLiteral("SP"),
        QStringLiteral("OBJ"), QStringLiteral("POS"), QStringLiteral("BIB"), QStringLiteral("RN"), QStringLiteral("CO"),
        QStringLiteral("CAT"), QStringLiteral("PN"), QStringLiteral("AURV"), QStringLiteral("TIRV"), QStringLiteral("CI"),
        QStringLiteral("CU"), QStringLiteral("IC"), QStringLiteral("MR"), QStringLiteral("UT")};
    if (unsupported.contains(code)) {
        // The term is not dropped: with an empty field, searchTermForTerm still searches for its
        // value, only without a field in front.
        registerWarningForFieldCode(term);
        return QStringLiteral("");
    }
    return code;
}

// Writes one term in the service's "field:value" syntax. Years, access, "latest" and "TIAB" have
// forms of their own and return early; the rest end as "(field:value)", or "(value)" when there is
// no field. A null term gives a null text.
QString ZRSearchEngineOperationPubget::searchTermForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    if (!term)
        return QString();
    QString value = zr::webapi::leafText(term);
    const QString code = term->fieldCode();
    const QString field = fieldCodeForTerm(term);
    // The original code is compared here, not the translated field. The three year codes are in
    // neither table of fieldCodeForTerm, so asking for the field first raises no warning for them.
    if (code == QLatin1String("YR") || code == QLatin1String("CY") || code == QLatin1String("DP")) {
        const zr::YearRange range = zr::yearRangeValue(value);
        // A range with location 2010 and length 5 becomes {"2010" TO "2015"}. A length of 0 or a
        // negative location falls through to "year:" with the value as it was written.
        if (range.location >= 0 && range.length != 0)
            return QStringLiteral("(article_date:{\"%1\" TO \"%2\"})")
                .arg(QString::number(range.location), QString::number(range.location + range.length));
        return QStringLiteral("(year:%1)").arg(value);
    }
    // Stays true except for an access value that does not mean open, which is sent on as the user
    // wrote it.
    bool canonicalize = true;
    if (field == QLatin1String("access")) {
        // Several spellings mean the same thing here: a value that starts like a yes, or one
        // containing "open" or "free" in either case, asks for open access.
        if (zr::xml::startsWithTruth(value) || value.contains(QLatin1String("open"), Qt::CaseInsensitive)
            || value.contains(QLatin1String("free"), Qt::CaseInsensitive))
            return QStringLiteral("access:open");
        canonicalize = false;
    } else if (field.compare(QLatin1String("latest"), Qt::CaseInsensitive) == 0) {
        return QStringLiteral("latest:%1").arg(zr::canonicalStringValue(value));
    } else if (field.compare(QLatin1String("TIAB"), Qt::CaseInsensitive) == 0) {
        // One value is sought in title and abstract. The brackets keep the two halves together
        // when the term is joined with others. Like "latest", this form is canonicalized without
        // asking the term.
        const QString canonical = zr::canonicalStringValue(value);
        return QStringLiteral("(ti:%1 OR ab:%1)").arg(canonical);
    }
    // The term can refuse the canonical form, and its value then goes out unchanged.
    if (canonicalize && term->shouldCanonicalizeSearchTerm())
        value = zr::canonicalStringValue(value);
    // Codes that passed through untranslated are upper case, so "AU" with the value smith ends as
    // "(au:smith)".
    if (!field.isEmpty())
        return QStringLiteral("(%1:%2)").arg(field.toLower(), value);
    return QStringLiteral("(%1)").arg(value);
}

QVariant ZRSearchEngineOperationPubget::fetchInfoForQuery()
{
    const QString search = encodedQuery();
    // Catches both a null translation and an empty one. The invalid value returned here and below
    // tells the caller that there is no document.
    if (search.isEmpty()) {
        ZRLogError(QStringLiteral("Could not create search query:%1 (%2)").arg(query(), search));
        setError(ZRError::errorWithSender(className(), 1002, pubgetText("Could not create query.")));
        return {};
    }
    // Both values go in with one call on purpose. The escaped query may contain sequences such as
    // "%22", which a second, chained arg would take for places to fill.
    const QString address = baseURL().arg(search, QString::number(defaultPageSize()));
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        ZRLogError(QStringLiteral("Could not create URL for query:%1 (%2)").arg(query(), search));
        setError(zr::webapi::urlNotCreatedError(className()));
        return {};
    }
    const zr::webapi::XMLAnswer answer = zr::webapi::fetchXMLAnswer(url, {}, true);
    // Checked before the outcome, so a cancelled run reports neither an error nor a total.
    if (isCancelled())
        return {};
    if (answer.outcome != zr::webapi::XMLAnswer::Outcome::Document) {
        setError(zr::webapi::serviceUnavailableError(className()));
        return {};
    }
    // No count ends the run quietly.
    setTotalResultCount(zr::webapi::clampedTotal(pubgetFirstText(answer.document.rootElement(), QStringLiteral("//count"))));
    return QVariant::fromValue(answer.document);
}

void ZRSearchEngineOperationPubget::parseResultRecords(const QVariant& records)
{
    zr::webapi::appendParsedRecords(*this, records, QStringLiteral("//article"));
}

std::shared_ptr<ZRPublication> ZRSearchEngineOperationPubget::parseResultRecord(const QVariant& value)
{
    // The 90 repeats the quality set in setupPlugin; a change to one belongs in both.
    return zr::webapi::readResultRecord(*this, value, 90, &ZRSearchEngineOperationPubget::readArticle);
}

// Fills a new record from the first match of each path. An element that is not there gives a null
// text and leaves its field untouched. Values for the container, the properties and the
// repositories are gathered in three maps and attached at the end.
std::shared_ptr<ZRPublication> ZRSearchEngineOperationPubget::readArticle(const ZRXMLElement& article, qint64 quality)
{
    auto publication = zr::webapi::newResultRecord(quality);
    ZRPublication& p = *publication;
    // The paths passed in start with ".//" so that they search below this article. With "//" alone
    // they would start at the document root, and every record would get the values of the first
    // article.
    const auto text = [&article](const char* path) { return pubgetFirstText(article, QString::fromLatin1(path)); };
    QVariantMap container;
    QVariantMap properties;
    QVariantMap repositories;

    if (const QString title = text(".//title"); !title.isNull())
        p.setAttributedTitle(ZRAttributedString(title));
    if (const QString id = text(".//id"); !id.isNull())
        repositories.insert(ZRRepositoryIDSourcePUBGET, id);
    if (const QString volume = text(".//volume"); !volume.isNull())
        p.setVolume(volume);
    if (const QString issue = text(".//issue"); !issue.isNull())
        p.setNumber(issue);
    if (const QString start = text(".//start_page"); !start.isNull())
        p.setStartpage(start);
    if (const QString end = text(".//end_page"); !end.isNull())
        p.setEndpage(end);
    zr::webapi::appendParsedNames(p, article.nodesForXPath(QStringLiteral(".//author")));
    if (const QString summary = text(".//abstract"); !summary.isNull())
        p.setSummary(summary.trimmed());
    if (const QString journal = text(".//journal"); !journal.isNull()) {
        const QString title = zr::stringByTrimmingPeriods(journal);
        container.insert(QStringLiteral("title"), title);
        // The trimmed title stands in as abbreviation until the element read next replaces it, so
        // that step has to stay below this one.
        if (!container.contains(QStringLiteral("abbreviation")))
            container.insert(QStringLiteral("abbreviation"), title);
        zr::webapi::applyJournalRule(p);
    }
    if (const QString abbreviation = text(".//journal_abbreviation"); !abbreviation.isNull())
        container.insert(QStringLiteral("abbreviation"), abbreviation);
    QString issn = text(".//issn");
    // The electronic number is used only when there is no print number, and is filed under the
    // same key.
    if (issn.isNull())
        issn = text(".//eissn");
    if (!issn.isNull()) {
        properties.insert(ZRExternalIDSourceISSN, issn);
        // Repeated here so that an article with an ISSN but no journal name gets the rule as well.
        zr::webapi::applyJournalRule(p);
    }
    if (const QString date = text(".//date"); !date.isNull()) {
        const QDateTime moment = zr::parsedDateWithFormat(date.trimmed(), QStringLiteral("yyyy-MM-dd"), true);
        if (moment.isValid()) {
            // The day is taken in UTC, whatever zone the parsed moment carries. A date that does
            // not parse leaves the publication date unset.
            const QDate day = moment.toUTC().date();
            p.setComposedPublicationDate(ZRComposedDate::composedDateWithDateComponents(
                {.year = day.year(), .month = day.month(), .day = day.day()}));
        }
    }
    if (const QString language = text(".//language"); !language.isNull())
        p.setStandardizedLanguage(language);
    if (const QString doi = zr::doiValue(text(".//doi")); !doi.isEmpty())
        p.setDoi(doi);
    for (const ZRXMLNode& type : article.nodesForXPath(QStringLiteral(".//publication_type"))) {
        // Tested before each type: the types are tried in document order until one of them yields
        // a kind, and the rest are ignored.
        if (!p.kind().isEmpty())
            break;
        ZRPublication::publicationSubtypeFromString(type.stringValue(), &p);
    }
    if (text(".//open_access").contains(QLatin1String("true"), Qt::CaseInsensitive))
        p.setOpen_access(2);
    if (const QString page = text(".//html"); !page.isNull())
        zr::webapi::insertTempURL(p, ZRRepositoryIDSourcePUBGET, page);
    const ZRXMLNodeList meshNodes = article.nodesForXPath(QStringLiteral(".//mesh"));
    if (!meshNodes.isEmpty()) {
        // Starts from the keywords already on the record, so the headings are added to them and do
        // not replace them.
        QVariantList keywords = p.tempKeywordArray();
        for (const ZRXMLNode& mesh : meshNodes)
            keywords.append(ZRKeyword::tempKeywordDictionaryWithName(mesh.stringValue(), 0));
        p.setTempKeywordArray(keywords);
    }
    // The maps are handed over only now that the steps above have filled them; an entry inserted
    // earlier in the method must not come after this point.
    p.setTempBundleDict(container);
    p.setTempPropertyDict(properties);
    p.setTempRepositoryDict(repositories);
    return publication;
}
