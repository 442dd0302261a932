/*
 * Searches patent documents through the European Patent Office's published-data service and makes
 * a temporary publication of each exchange document. The query is put together as plain text and
 * escaped once, as a whole, just before it goes into the address; the batch wanted travels in a
 * Range header instead. fetchInfoForQuery sorts failures into separate errors, stores the total
 * and returns the parsed answer, from which parseResultRecords picks the documents for
 * readExchangeDocument. That method tries several places for a number to identify the record and
 * asks a lazily loaded, mutex-guarded table for the name of the patent office.
 */
#include "ZRFoundation/search/xmlengines/ZRSearchEngineEspacenet.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/foundation/CaseConversion.h"
#include "ZRFoundation/foundation/Conversions.h"
#include "ZRFoundation/files/web/ZRWebServiceConfiguration.h"
#include "ZRFoundation/foundation/DateExtensions.h"
#include "ZRFoundation/foundation/RegexParsing.h"
#include "ZRFoundation/foundation/StringExtensions.h"
#include "ZRFoundation/foundation/WebText.h"
#include "ZRFoundation/foundation/ZRAttributedString.h"
#include "ZRFoundation/foundation/ZRBundle.h"
#include "ZRFoundation/foundation/ZRComposedDate.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/search/query/ZRQueryTerm.h"
#include "ZRFoundation/search/webapi/ZRWebAPIEngineSupport.h"
#include "platform/core/ZRLog.h"
#include "platform/plist/ZRPropertyList.h"
#include "platform/xml/ZRXMLNodeList.h"

#include <QCoreApplication>
#include <QFile>

namespace {

// Shared by registering, restoring, saving and defaultPageSize, which must agree on it for a
// stored value to take effect.
const QString espacenetBatchSizeKey = QStringLiteral("batch_size");

// Gives the free text lookups the operation's class name as translation context; translations
// filed under another context would not be found.
QString espacenetText(const char* text)
{
    return QCoreApplication::translate("ZRSearchEngineOperationEspacenet", text);
}

// Pages for the reader live on the web host, which has its own configuration key; search requests
// go to the service host in baseURL.
QString espacenetPageAddress(const QString& path)
{
    return zr::webapi::serviceAddress(ZREspacenetWebHostKey, QStringLiteral("worldwide.espacenet.com"), path);
}

// The number search page of a document or application number.
QString espacenetNumberPage(const QString& number)
{
    return espacenetPageAddress(QStringLiteral("/searchResults?NUM=%1&DB=EPODOC&locale=en_EP&ST=number&compact=false"))
        .arg(zr::webapi::queryValue(number));
}

// Gives an empty text when the path finds nothing, so callers test for emptiness and need no
// separate check for a missing element.
QString espacenetChildText(const ZRXMLNode& node, const char* name)
{
    return zr::firstStringValue(node.nodesForXPath(QString::fromLatin1(name))).trimmed();
}

// Dates come as eight digits: "20190314" is 14 March 2019. An empty text gives no date, and the
// callers then leave the field unset.
std::optional<ZRComposedDate> espacenetDate(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    return zr::parsedComposedDateWithFormat(text, QStringLiteral("yyyyMMdd"), true);
}

// Number and page are stored under the same source, so they should describe the same document;
// callers pass both from one reference.
void espacenetSetIdentifier(ZRPublication& p, const QString& identifier, const QString& page)
{
    zr::webapi::insertTempRepositoryID(p, ZRRepositoryIDSourceESPACENET, identifier);
    zr::webapi::insertTempURL(p, ZRRepositoryIDSourceESPACENET, page);
}

// The names of the first path that finds any, each parsed and appended to
// the contributor list under the key.
void espacenetAppendPeople(
    ZRPublication& p, const ZRXMLNode& document, const QString& original, const QString& epodoc, const QString& key)
{
    // The second path is a fallback and not an addition: taking both formats could list the same
    // person twice.
    ZRXMLNodeList names = document.nodesForXPath(original);
    if (names.isEmpty())
        names = document.nodesForXPath(epodoc);
    zr::webapi::appendParsedNames(p, names, key);
}

// Two class texts "A61K 9/00" and "A61P 35/00" become "A61K 9/00; A61P 35/00". No match gives an
// empty text, which callers use to leave the field alone.
QString espacenetJoinedTexts(const ZRXMLNode& document, const QString& path)
{
    QStringList texts;
    for (const ZRXMLNode& node : document.nodesForXPath(path))
        texts.append(node.stringValue().trimmed());
    return texts.join(QStringLiteral("; "));
}

} // namespace

// --- Engine

QString ZRSearchEngineEspacenet::className() const
{
    return QStringLiteral("ZRSearchEngineEspacenet");
}

QString ZRSearchEngineEspacenet::name() const
{
    return QStringLiteral("Espacenet");
}

QString ZRSearchEngineEspacenet::pluginOperationClass() const
{
    return QStringLiteral("ZRSearchEngineOperationEspacenet");
}

void ZRSearchEngineEspacenet::setupPlugin()
{
    ZRSearchEnginePlugin::setupPlugin();
    setAbbreviation(name());
    setIdentifier(ZRRepositoryIDSourceESPACENET);
    // Taken from the web host and not the service host, since this is the site shown to people;
    // authority() leaves out scheme and path.
    setWebsite(QUrl(espacenetPageAddress(QStringLiteral("/"))).authority());
    setQuality(90);
}

void ZRSearchEngineEspacenet::registerPrefs()
{
    ZRSearchEnginePlugin::registerPrefs();
    // Keep this equal to the fallback of 30 in defaultPageSize.
    zr::webapi::registerDefaultPreference(*this, espacenetBatchSizeKey, QStringLiteral("30"));
}

void ZRSearchEngineEspacenet::restoreConfiguration()
{
    zr::webapi::restoreTextSettings(*this, {espacenetBatchSizeKey});
}

void ZRSearchEngineEspacenet::saveConfiguration()
{
    zr::webapi::saveTextSettings(*this, {espacenetBatchSizeKey});
}

std::shared_ptr<ZRSearchEnginePluginOperation> ZRSearchEngineEspacenet::newSearchOperation(
    const QString& query, const QVariantMap& settings, const std::weak_ptr<ZROperationObserver>& observer)
{
    return std::make_shared<ZRSearchEngineOperationEspacenet>(query, settings, operationDelegate(), observer);
}

// --- Operation

ZRSearchEngineOperationEspacenet::ZRSearchEngineOperationEspacenet(const QString& query,
    const QVariantMap& settings, const std::weak_ptr<ZRSearchEngineOperationDelegate>& delegate,
    const std::weak_ptr<ZROperationObserver>& observer)
    : ZRSearchEnginePluginOperation(query, settings, delegate, observer)
{ }

QString ZRSearchEngineOperationEspacenet::className() const
{
    return QStringLiteral("ZRSearchEngineOperationEspacenet");
}

QString ZRSearchEngineOperationEspacenet::baseURL() const
{
    // Abstract and bibliographic data are requested together because readExchangeDocument reads
    // the summary from the one and the remaining fields from the other.
    return zr::webapi::serviceAddress(ZREspacenetServiceHostKey, QStringLiteral("ops.epo.org"),
        QStringLiteral("/3.1/rest-services/published-data/search/abstract,biblio?q=%1"));
}

quint64 ZRSearchEngineOperationEspacenet::defaultPageSize() const
{
    return static_cast<quint64>(
        zr::webapi::positiveSetting(searchOperationDelegate().get(), espacenetBatchSizeKey, 30));
}

QString ZRSearchEngineOperationEspacenet::encodedQuery()
{
    const QString text = encodedQueryForTerm(parsedQuery());
    // Stored before escaping, so log messages that print the query stay readable.
    setQuery(text);
    // Passed on as null, which fetchInfoForQuery recognises as empty and reports as a query that
    // could not be created.
    if (text.isNull())
        return QString();
    // The service reads "+" as a space; the ones the web form writes for
    // spaces, and those typed, are sent escaped.
    return zr::webQueryString(text).replace(QLatin1Char('+'), QStringLiteral("%2B"));
}

QString ZRSearchEngineOperationEspacenet::fieldCodeForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    // Upper-casing makes the lookup independent of how the code was typed. An empty result means
    // that the value is sent without a field name.
    const QString code = term ? term->fieldCode().toUpper() : QString();
    if (code.isEmpty() || code == QLatin1String("ALL"))
        return QStringLiteral("");
    static const QHash<QString, QString> fields = {
        {QStringLiteral("TI"), QStringLiteral("title")},
        {QStringLiteral("AB"), QStringLiteral("abstract,")},
        {QStringLiteral("TIAB"), QStringLiteral("titleandabstract")},
        {QStringLiteral("AU"), QStringLiteral("inventorandapplicant")},
        {QStringLiteral("INV"), QStringLiteral("inventor")},
        {QStringLiteral("AS"), QStringLiteral("applicant")},
        {QStringLiteral("ID"), QStringLiteral("num")},
        {QStringLiteral("DP"), QStringLiteral("publicationdate")},
        {QStringLiteral("YR"), QStringLiteral("publicationdate")},
        {QStringLiteral("CY"), QStringLiteral("publicationdate")},
        {QStringLiteral("CLASS"), QStringLiteral("cl")},
        {QStringLiteral("INTL"), QStringLiteral("ipc")},
        {QStringLiteral("TS"), QStringLiteral("txt")},
        {QStringLiteral("KW"), QStringLiteral("txt")},
        {QStringLiteral("MAJR"), QStringLiteral("txt")},
        {QStringLiteral("MH"), QStringLiteral("txt")},
    };
    if (const auto found = fields.constFind(code); found != fields.constEnd())
        return found.value();
    // First author, last author and corporate author have no entry of their own in the table; they
    // are widened to all inventors and applicants, with a warning that the search is broader.
    if (code == QLatin1String("1AU") || code == QLatin1String("LAU") || code == QLatin1String("CORP")) {
        registerAuthorWarningForFieldCode(term);
        return QStringLiteral("inventorandapplicant");
    }
    // Has a message of its own in place of the general warning; the value is still searched for,
    // without a field.
    if (code == QLatin1String("DOI")) {
        registerWarning(espacenetText("No support for DOI search."));
        return QStringLiteral("");
    }
    registerWarningForFieldCode(term);
    return QStringLiteral("");
}

QString ZRSearchEngineOperationEspacenet::searchTermForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    if (!term)
        return QString();
    QString value = zr::webapi::leafText(term);
    const QString code = term->fieldCode().toUpper();
    if (code == QLatin1String("YR") || code == QLatin1String("DP")) {
        // A range with location 2001 and length 4 becomes "2001 2005", written inside quotes so
        // that the two years stay one value. With a negative location or a length of 0 the text is
        // left as typed.
        const zr::YearRange range = zr::yearRangeValue(value);
        if (range.location >= 0 && range.length != 0)
            value = QStringLiteral("\"%1 %2\"").arg(
                QString::number(range.location), QString::number(range.location + range.length));
    } else {
        // Comes before the quoting test, which has to judge the text in the form that will be
        // sent.
        if (term->shouldCanonicalizeSearchTerm())
            value = zr::canonicalStringValueLowerCase(value, false);
        // Words of one term stay together: the service would read the words
        // after the first of an unquoted text as terms of all fields.
        if (!value.startsWith(QLatin1Char('"')) && value.contains(QLatin1Char(' ')))
            value = zr::quotedString(value);
    }
    // For the field code TI, a typed Heat Pump that may be canonicalised ends up as title="heat
    // pump"; without a field just the quoted words are sent.
    const QString field = fieldCodeForTerm(term);
    if (!field.isEmpty())
        return QStringLiteral("%1=%2").arg(field, value);
    return value;
}

QString ZRSearchEngineOperationEspacenet::rangeHeader() const
{
    // The service counts records from 1, so offset 0 begins the range at 1.
    const quint64 first = offset() + 1;
    return QStringLiteral("%1-%2").arg(QString::number(first), QString::number(first + defaultPageSize()));
}

QVariant ZRSearchEngineOperationEspacenet::fetchInfoForQuery()
{
    const QString search = encodedQuery();
    // Tested before the address is built: an empty search would still give a well-formed address
    // and go out as a request.
    if (search.isEmpty()) {
        ZRLogError(QStringLiteral("Could not create query from tokens: %1 (%2)").arg(query(), encodedQuery()));
        setError(ZRError::errorWithSender(className(), 1002, espacenetText("Could not create query from tokens.")));
        return {};
    }
    const QString address = baseURL().arg(search);
    ZRLogInfo(QStringLiteral("Query: %1").arg(address));
    // Strict parsing refuses malformed text instead of correcting it, so the request carries
    // exactly the address that was logged.
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        ZRLogError(QStringLiteral("Could not create URL for query: %1 (%2)").arg(query(), search));
        setError(zr::webapi::urlNotCreatedError(className()));
        return {};
    }
    ZRHTTPRequest request(url);
    request.maximumBodySize = zr::webapi::maximumAnswerSize;
    // Paging rests on this header alone. The address is the same for every batch of a query, so
    // without it each request would ask for the same records. It must be set before the fetch
    // below.
    request.setHeader("Range", rangeHeader().toLatin1());
    // A refused query comes as a "fault" document with an HTTP error.
    const zr::webapi::XMLAnswer answer = zr::webapi::fetchXMLAnswer(request, {}, true, true);
    // No usable answer at all. The address is logged in its masked form, as in the next branch.
    if (answer.outcome == zr::webapi::XMLAnswer::Outcome::Unavailable) {
        ZRLogInfo(QStringLiteral("Error fetching data from Espacenet: %1").arg(zr::web::maskedAddress(url, {})));
        setError(zr::webapi::serviceUnavailableError(className()));
        return {};
    }
    // A page only the HTML reader takes (a gateway's error page, plain text)
    // is no answer of the service either.
    if (answer.outcome == zr::webapi::XMLAnswer::Outcome::Unreadable || answer.document.isHTML()) {
        ZRLogError(QStringLiteral("Error parsing data from Espacenet: %1\nURL: %2")
                       .arg(QStringLiteral("no XML"), zr::web::maskedAddress(url, {})));
        setError(ZRError::errorWithSender(className(), 1001, espacenetText("Service Temporarily Unavailable"),
            QStringLiteral("Service down"), espacenetText("Please try again later.")));
        return {};
    }
    // Stops here so that a cancelled search neither changes the total nor hands on records.
    if (isCancelled())
        return {};
    const ZRXMLElement root = answer.document.rootElement();
    // Only the part after the last colon is compared, so "ops:fault" and a plain "fault" are both
    // recognised. This has to come before the total is read, since a fault is well-formed XML and
    // would otherwise pass for an answer without hits.
    if (root.name().section(QLatin1Char(':'), -1) == QLatin1String("fault")) {
        setError(ZRError::errorWithSender(className(), 1004, espacenetText("The query provided has an invalid syntax."),
            QStringLiteral("Incorrect query syntax"), espacenetText("Please try a different query.")));
        return {};
    }
    const ZRXMLNodeList totals = root.nodesForXPath(QStringLiteral(".//ops:biblio-search/@total-result-count"));
    // When the attribute is absent the total keeps its earlier value and the document is still
    // returned.
    if (!totals.isEmpty())
        setTotalResultCount(zr::webapi::clampedTotal(totals.first().stringValue()));
    return QVariant::fromValue(answer.document);
}

void ZRSearchEngineOperationEspacenet::parseResultRecords(const QVariant& records)
{
    zr::webapi::appendParsedRecords(*this, records, QStringLiteral(".//exchange-document"));
}

std::shared_ptr<ZRPublication> ZRSearchEngineOperationEspacenet::parseResultRecord(const QVariant& value)
{
    // A lambda is needed because readExchangeDocument is called on this operation, whose patent
    // office table it uses. The 90 matches the quality set in setupPlugin.
    return zr::webapi::readResultRecord(*this, value, 90,
        [this](const ZRXMLElement& document, qint64 quality) { return readExchangeDocument(document, quality); });
}

std::shared_ptr<ZRPublication> ZRSearchEngineOperationEspacenet::readExchangeDocument(
    const ZRXMLElement& document, qint64 quality)
{
    auto publication = zr::webapi::newResultRecord(quality);
    ZRPublication& p = *publication;
    p.setType(500);
    p.setSubtype(500);

    const ZRXMLNodeList titles = document.nodesForXPath(QStringLiteral(".//invention-title"));
    // Each English title overwrites the one before, so the last of several stays.
    for (const ZRXMLNode& title : titles)
        if (title.toElement().stringValueForAttributeName(QStringLiteral("lang")) == QLatin1String("en"))
            p.setAttributedTitle(ZRAttributedString(zr::stringByMakingTitleCase(title.stringValue().trimmed())));
    // Reached when there is no English title or it was blank; the first title in whatever language
    // then stands in, so a record is not left untitled while the document has one.
    if (p.title().isEmpty() && !titles.isEmpty())
        p.setAttributedTitle(ZRAttributedString(zr::stringByMakingTitleCase(titles.first().stringValue().trimmed())));

    if (const QString summary = zr::firstStringValue(document.nodesForXPath(QStringLiteral(".//abstract/p")));
        !summary.isNull())
        p.setSummary(summary.trimmed());

    // Tracks whether a number has been found to identify the record. The order is publication
    // reference, application reference, then any doc-number attribute; a later source does not
    // replace an earlier one.
    bool identified = false;
    const ZRXMLNodeList publicationReferences = document.nodesForXPath(
        QStringLiteral(".//publication-reference/document-id[@document-id-type=\"docdb\"]"));
    if (!publicationReferences.isEmpty()) {
        const ZRXMLNode& reference = publicationReferences.first();
        const QString date = espacenetChildText(reference, "date");
        const QString country = espacenetChildText(reference, "country");
        const QString kind = espacenetChildText(reference, "kind");
        const QString number = espacenetChildText(reference, "doc-number");
        if (!number.isEmpty()) {
            p.setDocument_number(number);
            // Every part is a value from outside: each is escaped on its own.
            const QString page = espacenetPageAddress(QStringLiteral(
                "/publicationDetails/biblio?DB=EPODOC&II=0&adjacent=true&locale=en_EP&FT=D&date=%1&CC=%2&NR=%3%4&KC=%5"))
                .arg(zr::webapi::queryValue(date), zr::webapi::queryValue(country), zr::webapi::queryValue(number),
                    zr::webapi::queryValue(kind), zr::webapi::queryValue(kind));
            // With date 20190314, country EP, number 1234567 and kind B1 the page ends in
            // date=20190314&CC=EP&NR=1234567B1&KC=B1. The kind appears twice, once joined to the
            // number, but the stored identifier is the bare number.
            espacenetSetIdentifier(p, number, page);
            identified = true;
        }
        // Outside the number test on purpose of order: a reference without a number can still
        // supply the publication date.
        if (const auto published = espacenetDate(date))
            p.setComposedPublicationDate(published);
    }

    const ZRXMLNodeList applicationReferences = document.nodesForXPath(
        QStringLiteral(".//application-reference/document-id[@document-id-type=\"epodoc\"]"));
    if (!applicationReferences.isEmpty()) {
        const ZRXMLNode& reference = applicationReferences.first();
        p.setNumber(espacenetChildText(reference, "doc-number"));
        // The application number is kept in its own field in either case, but identifies the
        // record only when the publication reference gave no number.
        if (!identified && !p.number().isEmpty()) {
            espacenetSetIdentifier(p, p.number(), espacenetNumberPage(p.number()));
            identified = true;
        }
        if (const auto submitted = espacenetDate(espacenetChildText(reference, "date")))
            p.setComposedSubmissionDate(submitted);
    }

    // Last resort. This path reads an attribute named doc-number, where the two steps above read
    // child elements. If it finds nothing either, the record stays without identifier and page.
    if (!identified) {
        const QString number = zr::firstStringValue(document.nodesForXPath(QStringLiteral(".//@doc-number"))).trimmed();
        if (!number.isEmpty()) {
            p.setDocument_number(number);
            espacenetSetIdentifier(p, number, espacenetNumberPage(number));
        }
    }

    // A missing attribute or a code the table does not know leaves the publisher unset.
    if (const auto country = document.stringValueForAttributeName(QStringLiteral("country")))
        if (const QString office = patentOfficeForCountryCode(*country); !office.isEmpty())
            p.setPublisher(office);

    // Inventors go to the contributor list and applicants to the list under "citation_editor", so
    // the two roles stay apart in the record.
    espacenetAppendPeople(p, document, QStringLiteral(".//inventor[@data-format=\"original\"]/inventor-name"),
        QStringLiteral(".//inventor[@data-format=\"epodoc\"]/inventor-name"), QStringLiteral("contributors/node"));
    espacenetAppendPeople(p, document, QStringLiteral(".//applicant[@data-format=\"original\"]/applicant-name"),
        QStringLiteral(".//applicant[@data-format=\"epodoc\"]/applicant-name"), QStringLiteral("citation_editor"));

    // Two general fields are put to special use here: the volume holds the ECLA classes and the
    // start page the IPC classes. Code that reads these records must not take them for a real
    // volume or page.
    if (const QString ecla = espacenetJoinedTexts(document, QStringLiteral(".//classification-ecla/text"));
        !ecla.isEmpty())
        p.setVolume(ecla);
    if (const QString ipc = espacenetJoinedTexts(document, QStringLiteral(".//classification-ipcr/text"));
        !ipc.isEmpty())
        p.setStartpage(ipc);
    return publication;
}

QString ZRSearchEngineOperationEspacenet::patentOfficeForCountryCode(const QString& code)
{
    // Held over both loading and lookup, so that records parsed on several threads load the table
    // once and none reads it half-filled.
    std::lock_guard lock(m_officeMutex);
    if (!m_patentOfficeCountryCodes) {
        const QString path = ZRBundle::resourcesBundle()->pathForResource(
            QStringLiteral("PatentOfficeCountryCodes"), QStringLiteral("plist"), QStringLiteral("Data"));
        QFile file(path);
        const QVariant table = file.open(QIODevice::ReadOnly) ? ZRPropertyList::read(file.readAll()) : QVariant();
        if (table.typeId() != QMetaType::QVariantMap)
            ZRLogError(QStringLiteral("The patent office table at %1 is missing or no dictionary.").arg(path));
        // Also assigned after a failed read: an invalid QVariant converts to an empty map. The
        // file is therefore not tried again, the error is not logged for each record, and lookups
        // simply find nothing.
        m_patentOfficeCountryCodes = table.toMap();
    }
    // Trimming and upper-casing turn " ep" into "EP", so the table's keys have to be upper case.
    // An unknown code gives an empty text, which the caller tests for.
    return m_patentOfficeCountryCodes->value(code.trimmed().toUpper()).toString();
}
