/*
 * Connects the search framework to the IEEE Xplore gateway: a query goes out as one HTTP address
 * per batch, and the XML answer comes back as publications. The engine class holds the settings
 * and creates an operation for each search. The operation translates the parsed query term by
 * term, collecting year limits on the side as extra URL parameters, then fetches the document and
 * reads its "document" elements. Both ways of parsing, the search's own and the one with a
 * caller-supplied quality, end in readRecord, which settles a record's type before the fields that
 * depend on it.
 */
#include "ZRFoundation/search/xmlengines/ZRSearchEngineIEEExplore.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/files/web/ZRWebServiceConfiguration.h"
#include "ZRFoundation/foundation/Conversions.h"
#include "ZRFoundation/foundation/Digests.h"
#include "ZRFoundation/foundation/NameComponents.h"
#include "ZRFoundation/foundation/NameFormatting.h"
#include "ZRFoundation/foundation/NameParsing.h"
#include "ZRFoundation/foundation/RegexParsing.h"
#include "ZRFoundation/foundation/StringExtensions.h"
#include "ZRFoundation/foundation/UUID.h"
#include "ZRFoundation/foundation/WebText.h"
#include "ZRFoundation/foundation/ZRAttributedString.h"
#include "ZRFoundation/foundation/ZRComposedDate.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRKeyword.h"
#include "ZRFoundation/search/query/ZRQueryTerm.h"
#include "ZRFoundation/search/webapi/ZRWebAPIEngineSupport.h"
#include "platform/core/ZRLog.h"
#include "platform/xml/ZRXMLElement.h"
#include "platform/xml/ZRXMLNodeList.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace {

// Shared by the preference default, by loading and saving, and by defaultPageSize, so all four
// address the same setting.
const QString ieeeBatchSizeKey = QStringLiteral("batch_size");

// Every address in this engine is built here, so a configured host applies to the search and to
// the publication pages alike.
QString ieeeServiceAddress(const QString& path)
{
    return zr::webapi::serviceAddress(zr::web::ieeeHostKey, QStringLiteral("ieeexplore.ieee.org"), path);
}

// "X, IEEE Transactions on" reads as "IEEE Transactions on X"; any other
// title as it stands.
QString ieeeContainerTitle(const QString& title)
{
    // Titles with several commas are left alone, because it would be unclear which part belongs in
    // front.
    if (title.count(QLatin1Char(',')) != 1)
        return title;
    // The lookahead keeps "IEEE" in the second part. "Antennas, IEEE Transactions on" splits into
    // "Antennas" and "IEEE Transactions on", which are joined in reverse as "IEEE Transactions on
    // Antennas".
    static const QRegularExpression beforeIEEE(QStringLiteral(" *, +(?=IEEE)"));
    const QStringList parts = title.split(beforeIEEE);
    // A single comma that is not followed by a space and "IEEE" gives one part only, and the title
    // stays unchanged.
    if (parts.size() != 2)
        return title;
    return parts.at(1) + QLatin1Char(' ') + parts.at(0);
}

} // namespace

// --- Engine

QString ZRSearchEngineIEEExplore::className() const
{
    return QStringLiteral("ZRSearchEngineIEEExplore");
}

QString ZRSearchEngineIEEExplore::name() const
{
    return QStringLiteral("IEEExplore");
}

QString ZRSearchEngineIEEExplore::pluginOperationClass() const
{
    // Must stay the same text as the operation's className().
    return QStringLiteral("ZRSearchEngineOperationIEEExplore");
}

void ZRSearchEngineIEEExplore::setupPlugin()
{
    ZRSearchEnginePlugin::setupPlugin();
    setAbbreviation(QCoreApplication::translate("ZRSearchEngineIEEExplore", "IEEE"));
    setIdentifier(ZRRepositoryIDSourceIEEE);
    // Only the authority is kept, that is the host and a port if one is configured; scheme and
    // path are dropped.
    setWebsite(QUrl(ieeeServiceAddress(QStringLiteral("/"))).authority());
    // The same value that parseResultRecord gives to each record; change both together.
    setQuality(50);
}

void ZRSearchEngineIEEExplore::registerPrefs()
{
    // Both defaults are texts, not a number and a boolean: defaultPageSize reads the first as a
    // number, requestAddress tests the second for a leading truth value.
    ZRSearchEnginePlugin::registerPrefs();
    zr::webapi::registerDefaultPreference(*this, ieeeBatchSizeKey, QStringLiteral("30"));
    zr::webapi::registerDefaultPreference(*this, useProxyKey, QStringLiteral("NO"));
}

void ZRSearchEngineIEEExplore::restoreConfiguration()
{
    zr::webapi::restoreTextSettings(*this, {ieeeBatchSizeKey, useProxyKey});
}

void ZRSearchEngineIEEExplore::saveConfiguration()
{
    zr::webapi::saveTextSettings(*this, {ieeeBatchSizeKey, useProxyKey});
}

std::shared_ptr<ZRSearchEnginePluginOperation> ZRSearchEngineIEEExplore::newSearchOperation(
    const QString& query, const QVariantMap& settings, const std::weak_ptr<ZROperationObserver>& observer)
{
    return std::make_shared<ZRSearchEngineOperationIEEExplore>(query, settings, operationDelegate(), observer);
}

// --- Operation

ZRSearchEngineOperationIEEExplore::ZRSearchEngineOperationIEEExplore(const QString& query,
    const QVariantMap& settings, const std::weak_ptr<ZRSearchEngineOperationDelegate>& delegate,
    const std::weak_ptr<ZROperationObserver>& observer)
    : ZRSearchEnginePluginOperation(query, settings, delegate, observer)
{ }

QString ZRSearchEngineOperationIEEExplore::className() const
{
    return QStringLiteral("ZRSearchEngineOperationIEEExplore");
}

// requestAddress fills the places: %1 the escaped query with any year parameters, %2 the page
// size, %3 the number of the first record wanted, counted from 1.
QString ZRSearchEngineOperationIEEExplore::baseURL() const
{
    return ieeeServiceAddress(QStringLiteral("/gateway/ipsSearch.jsp?querytext=%1&hc=%2&rs=%3"));
}

// 30 is the fallback, equal to the registered default. It matters because the result is cast to an
// unsigned type, where a negative size would become a huge one.
quint64 ZRSearchEngineOperationIEEExplore::defaultPageSize() const
{
    return static_cast<quint64>(zr::webapi::positiveSetting(searchOperationDelegate().get(), ieeeBatchSizeKey, 30));
}

// Sort order 1 asks for the latest year first; for any other value no sort parameter is sent and
// the order is left to the service.
QString ZRSearchEngineOperationIEEExplore::sortOrderString() const
{
    return sortOrder() == 1 ? QStringLiteral("&sortfield=py&sortorder=desc") : QString();
}

// The year parameters are appended after the escaping, since their "&" and "=" must act as
// separators in the address. Calling this again is expected: fetchInfoForQuery does so for its log
// line.
QString ZRSearchEngineOperationIEEExplore::encodedQuery()
{
    // searchTermForTerm appends to this member, so it has to be emptied before each translation;
    // otherwise a second call would repeat the year limits.
    m_additionalParameters = QString();
    m_additionalParameters.reserve(1024);
    QString text = encodedQueryForTerm(parsedQuery()).trimmed();
    // A query made up of year terms alone leaves no text, and the check avoids sending an empty
    // pair of parentheses.
    if (!text.isEmpty())
        text = QStringLiteral("(%1)").arg(text);
    setQuery(text);
    // One escaped value: "&", "=" and "#" of the query stay inside it.
    return zr::webapi::queryValue(text) + m_additionalParameters.trimmed();
}

// Returns the quoted field name with a colon, ready to stand in front of the value, or an empty
// text when the term is to be searched without a field. The code is compared in upper case, and a
// null term counts as having no code.
QString ZRSearchEngineOperationIEEExplore::fieldCodeForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    const QString code = term ? term->fieldCode().toUpper() : QString();
    if (code.isEmpty() || code == QLatin1String("ALL"))
        return QStringLiteral("");
    // Built once, on the first call. Several codes may share a field: TW and KW both search the
    // index terms.
    static const QHash<QString, QString> fields = {
        {QStringLiteral("TI"), QStringLiteral("Document Title")},
        {QStringLiteral("AB"), QStringLiteral("Abstract")},
        {QStringLiteral("TW"), QStringLiteral("Search Index Terms")},
        {QStringLiteral("KW"), QStringLiteral("Search Index Terms")},
        {QStringLiteral("AU"), QStringLiteral("Authors")},
        {QStringLiteral("AD"), QStringLiteral("Author Affiliation")},
        {QStringLiteral("SO"), QStringLiteral("Publication Title")},
        {QStringLiteral("TA"), QStringLiteral("Publication Title")},
        {QStringLiteral("VOL"), QStringLiteral("Publication Number")},
        {QStringLiteral("VI"), QStringLiteral("Publication Number")},
        {QStringLiteral("CAT"), QStringLiteral("Publication Number")},
        {QStringLiteral("PN"), QStringLiteral("Publication Number")},
        {QStringLiteral("RN"), QStringLiteral("Publication Number")},
        {QStringLiteral("NR"), QStringLiteral("Issue")},
        {QStringLiteral("IP"), QStringLiteral("Issue")},
        {QStringLiteral("SB"), QStringLiteral("DOE Terms")},
        {QStringLiteral("MAJR"), QStringLiteral("Mesh Terms")},
        {QStringLiteral("MH"), QStringLiteral("Mesh Terms")},
        {QStringLiteral("ACC"), QStringLiteral("Accession Number")},
        {QStringLiteral("STN"), QStringLiteral("Standard Number")},
        {QStringLiteral("PACS"), QStringLiteral("PACS terms")},
        {QStringLiteral("ISBN"), QStringLiteral("ISBN")},
        {QStringLiteral("ISSN"), QStringLiteral("ISSN")},
        {QStringLiteral("DOI"), QStringLiteral("DOI")},
    };
    // For TI this gives "Document Title": with the quotes included, as the field names contain
    // spaces.
    const auto prefix = [](const QString& field) { return QStringLiteral("\"%1\":").arg(field); };
    if (const auto found = fields.constFind(code); found != fields.constEnd())
        return prefix(found.value());
    // These narrower roles are searched as plain authors, which can match more than was asked for,
    // hence the warning.
    if (code == QLatin1String("ED") || code == QLatin1String("1AU") || code == QLatin1String("LAU")
        || code == QLatin1String("CORP")) {
        registerAuthorWarningForFieldCode(term);
        return prefix(QStringLiteral("Authors"));
    }
    // An unknown code does not drop the term: it is searched without a field, and the warning
    // records that the restriction was lost.
    registerWarningForFieldCode(term);
    return QStringLiteral("");
}

// Turns a name into "surname, initials", with the surname in lower case, or into the surname alone
// when there are no initials. Text that starts with a quote is taken as an exact phrase and passed
// through.
QString ZRSearchEngineOperationIEEExplore::authorTermForString(const QString& text)
{
    if (text.startsWith(QLatin1Char('"')))
        return text;
    const QVariantMap name = zr::parsedName(text);
    const QString surname = zr::canonicalStringValueLowerCase(zr::surnameString(name), false);
    // Given names that are already initials written together are only spaced out; other given
    // names are reduced to their initials first.
    const QString givenText = zr::webapi::givenNamesOf(name);
    const QString initials
        = zr::webapi::isRunTogetherInitials(givenText) ? zr::spacedString(givenText) : zr::spacedPrenameInitialsString(name);
    return initials.isEmpty() ? surname : QStringLiteral("%1, %2").arg(surname, initials);
}

// Gives the text of one term for the query, field prefix included. Year terms are the exception:
// they give an empty text and work through m_additionalParameters, so this must run within
// encodedQuery, which resets and then appends that member.
QString ZRSearchEngineOperationIEEExplore::searchTermForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    if (!term)
        return QString();
    QString value = zr::webapi::leafText(term);
    const QString code = term->fieldCode();
    if (code == QLatin1String("DP") || code == QLatin1String("YR") || code == QLatin1String("CY")) {
        // A term without a year asks for no range at all.
        const zr::YearRange range = zr::yearRangeValue(value);
        // The length is the distance to the last year, not a count of years: location 2001 with
        // length 4 gives pys=2001 and pye=2005, and length 0 gives the same year twice.
        if (range.location >= 0)
            m_additionalParameters
                += QStringLiteral("&pys=%1&pye=%2").arg(range.location).arg(range.location + range.length);
        return QStringLiteral("");
    }
    if (code == QLatin1String("AU") || code == QLatin1String("1AU") || code == QLatin1String("LAU")
        || code == QLatin1String("ED") || code == QLatin1String("CORP")) {
        value = authorTermForString(value);
    } else if (!value.startsWith(QLatin1Char('"')) && term->shouldCanonicalizeSearchTerm()) {
        // Reached only by unquoted values, so the wording of an exact phrase is preserved, and
        // only when the term permits the change.
        value = zr::canonicalStringValueLowerCase(value, false);
    }
    // Comes after the rewriting above, which can itself bring in spaces: an author built as
    // "smith, J" is quoted here, so that the prefix applies to the whole value and not just its
    // first word.
    if (!value.startsWith(QLatin1Char('"')) && value.contains(QLatin1Char(' ')))
        value = zr::quotedString(value);
    // Year terms have returned before this point, so they never cause a warning about an unknown
    // field.
    return fieldCodeForTerm(term) + value;
}

// Builds the complete address for the current batch. Since encodedQuery resets and refills member
// state and calls setQuery, this is not a mere getter.
QString ZRSearchEngineOperationIEEExplore::requestAddress()
{
    const QString search = encodedQuery();
    // All three values go into one arg() call because it substitutes in a single pass. With
    // chained calls, an escaped comma in the query, "%2C", would be taken for the place %2. Offset
    // 30 with page size 30 asks for hc=30 and rs=31.
    const QString address = baseURL().arg(search, QString::number(defaultPageSize()), QString::number(offset() + 1))
        + sortOrderString();
    const auto delegate = searchOperationDelegate();
    // Without a delegate the setting stays an invalid variant, which reads as an empty text below.
    const QVariant useProxy
        = delegate ? delegate->preferenceForKey(ZRSearchEngineIEEExplore::useProxyKey) : QVariant();
    return zr::webapi::proxiedAddress(address, zr::xml::startsWithTruth(useProxy.toString()));
}

// Returns the whole answer document, or an invalid variant on failure or cancellation. An error is
// set for failures but not for a cancelled search.
QVariant ZRSearchEngineOperationIEEExplore::fetchInfoForQuery()
{
    const QString address = requestAddress();
    ZRLogInfo(QStringLiteral("Query: %1").arg(address));
    // Strict mode rejects a malformed address instead of repairing it. The host is tested as well,
    // because a relative address can be valid without one.
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        ZRLogSystem(QStringLiteral("Could not create URL for query:%1 (%2)").arg(query(), encodedQuery()));
        setError(zr::webapi::urlNotCreatedError(className()));
        return {};
    }
    const zr::webapi::XMLAnswer answer = zr::webapi::fetchXMLAnswer(url);
    // Checked before the outcome, so that a fetch cut short by cancelling is not reported as an
    // unavailable service.
    if (isCancelled())
        return {};
    if (answer.outcome != zr::webapi::XMLAnswer::Outcome::Document) {
        setError(zr::webapi::serviceUnavailableError(className()));
        return {};
    }
    const QString total
        = zr::firstStringValue(answer.document.rootElement().nodesForXPath(QStringLiteral("//totalfound")));
    // An answer without a "totalfound" element leaves the earlier total as it was.
    if (!total.isNull())
        setTotalResultCount(zr::webapi::clampedTotal(total.trimmed()));
    return QVariant::fromValue(answer.document);
}

void ZRSearchEngineOperationIEEExplore::parseResultRecords(const QVariant& records)
{
    // The path finds records at any depth, the same selection that parseResultRecordsWithQuality
    // makes.
    zr::webapi::appendParsedRecords(*this, records, QStringLiteral("//document"));
}

std::shared_ptr<ZRPublication> ZRSearchEngineOperationIEEExplore::parseResultRecord(const QVariant& value)
{
    return zr::webapi::readResultRecord(*this, value, 50, &ZRSearchEngineOperationIEEExplore::readRecord);
}

// Reads a document the caller already has, without a request. A value that is no document, a null
// document or a failed path lookup gives an empty list; the last is also logged.
QList<std::shared_ptr<ZRPublication>> ZRSearchEngineOperationIEEExplore::parseResultRecordsWithQuality(
    const QVariant& records, qint64 assumedQuality, const ParsingCallback& shouldContinue)
{
    QList<std::shared_ptr<ZRPublication>> parsed;
    if (!records.canConvert<ZRXMLDocument>())
        return parsed;
    const ZRXMLDocument document = records.value<ZRXMLDocument>();
    if (document.isNull())
        return parsed;
    ZRError error;
    const QList<ZRXMLNode> documents = document.rootElement().nodesForXPath(QStringLiteral("//document"), &error);
    if (!error.isNull()) {
        ZRLogError(QStringLiteral("Error: Failed to parse records from IEEE: %1").arg(error.debugDescription()));
        return parsed;
    }
    parsed.reserve(documents.size());
    qint64 index = 0;
    for (const ZRXMLNode& node : documents) {
        auto publication = parseResultRecordWithQuality(QVariant::fromValue(node.toElement()), assumedQuality);
        if (publication)
            parsed.append(publication);
        // The callback is also told of records that could not be read, with a null publication.
        // Returning false stops the loop, but the current publication has already been added.
        if (shouldContinue && !shouldContinue(publication, index))
            break;
        // Counts the elements visited, not the publications kept, so after an unreadable record it
        // runs ahead of the list.
        ++index;
    }
    return parsed;
}

// Gives null when the value holds no element. Unlike readRecord, it returns a record that has been
// through the finishing step.
std::shared_ptr<ZRPublication> ZRSearchEngineOperationIEEExplore::parseResultRecordWithQuality(
    const QVariant& record, qint64 assumedQuality)
{
    const ZRXMLElement element = record.value<ZRXMLElement>();
    if (element.isNull())
        return nullptr;
    return zr::webapi::finishedResultRecord(readRecord(element, assumedQuality), {});
}

// Fills a new publication from one "document" element. The order matters: title and type are
// settled first, because they decide where "pubtitle", "punumber" and "partnum" go. A type is
// assigned only while it is still 999, so the first rule that applies wins.
std::shared_ptr<ZRPublication> ZRSearchEngineOperationIEEExplore::readRecord(const ZRXMLElement& record, qint64 quality)
{
    auto publication = zr::webapi::newResultRecord(quality);
    ZRPublication& p = *publication;
    // The fields are the record's children ("./name", the first of each
    // name) and the index terms its children's children ("./*/term"): one
    // walk over them stands for the paths.
    QHash<QString, QString> fields;
    QStringList terms;
    for (const ZRXMLElement& child : zr::webapi::childElementsOf(record)) {
        const QString name = child.name();
        // Later children of the same name are ignored, which keeps the first value.
        if (!fields.contains(name))
            fields.insert(name, child.stringValue());
        for (const ZRXMLElement& grandchild : zr::webapi::childElementsOf(child))
            if (grandchild.name() == QLatin1String("term"))
                terms.append(grandchild.stringValue());
    }
    // Skips the two characters "./" and looks up the rest. A name the record lacks gives a null
    // text, which the tests below use to tell a missing field from a present one.
    const auto field = [&fields](const char* path) {
        // "./name"
        return fields.value(QString::fromLatin1(path + 2));
    };
    const auto trimmedValue = [&](const char* path) {
        const QString value = field(path);
        return value.isNull() ? value : value.trimmed();
    };

    QString identifier = trimmedValue("./arnumber");
    // A record without a number gets eight hexadecimal digits from a fresh UUID. They differ at
    // each reading, so they cannot be used to recognise the same record later.
    if (identifier.isEmpty())
        identifier = zr::md5DigestString(zr::uuid()).left(8);
    zr::webapi::insertTempRepositoryID(p, ZRRepositoryIDSourceIEEE, identifier);

    const QString title = trimmedValue("./title");
    if (!title.isNull())
        p.setAttributedTitle(ZRAttributedString(title));

    // Parsed names are added behind any authors already present, each wrapped under the key
    // "contributors/node".
    if (const QString authors = field("./authors"); !authors.isNull()) {
        const QList<QVariantMap> names = zr::parsedNames(authors);
        QVariantList list = p.tempAuthorArray();
        list.reserve(list.size() + names.size());
        for (const QVariantMap& name : names)
            list.append(QVariantMap{{QStringLiteral("contributors/node"), name}});
        if (!names.isEmpty())
            p.setTempAuthorArray(list);
    }

    if (!terms.isEmpty()) {
        QVariantList keywords = p.tempKeywordArray();
        // Starts with the names of existing keywords, so neither those nor repeats within the
        // record are added again. Terms "radar", "antennas", "radar" give two keywords in that
        // order. The comparison is exact, including letter case.
        QSet<QString> names;
        for (const QVariant& keyword : keywords)
            names.insert(keyword.toMap().value(QStringLiteral("name")).toString());
        for (const QString& name : terms) {
            if (names.contains(name))
                continue;
            names.insert(name);
            keywords.append(ZRKeyword::tempKeywordDictionaryWithName(name, 0));
        }
        p.setTempKeywordArray(keywords);
    }

    const QString rawType = field("./pubtype");
    const QString pubType = rawType.isNull() ? QString() : zr::webapi::trimmedOfPunctuation(rawType).toLower();
    const QString number = trimmedValue("./punumber");
    // The record's own number equals its publication number, so it stands for the book itself.
    // This has to come before the general rules: they would give every "books" record -1000, and
    // setting 0 here makes them skip it.
    if (!number.isNull() && p.type() == 999 && pubType.contains(QLatin1String("books")) && number == identifier) {
        p.setType(0);
        p.setSubtype(0);
    }
    // Without a "pubtype" the type stays 999, and the container title may still decide it further
    // down.
    if (!pubType.isNull() && p.type() == 999) {
        const auto set = [&p](qint64 type, qint64 subtype) {
            p.setType(type);
            p.setSubtype(subtype);
        };
        // Tested in this order, and the first match wins. A "pubtype" that contains none of these
        // words falls through to 400 with subtype 400.
        if (pubType.contains(QLatin1String("proceedings")) || pubType.contains(QLatin1String("conference")))
            set(400, 420);
        else if (pubType.contains(QLatin1String("books")))
            set(-1000, -1000);
        else if (pubType.contains(QLatin1String("courses")))
            set(700, 721);
        else if (pubType.contains(QLatin1String("standards")))
            set(700, 720);
        else
            set(400, 400);
    }

    if (const QString raw = field("./pubtitle"); !raw.isNull()) {
        const QString pubTitle = zr::webapi::trimmedOfPunctuation(raw);
        // The publication title normally names the container. Only a type 0 record without a title
        // of its own takes it as its title, in the last branch.
        if (!title.isNull() || p.type() != 0) {
            // For subtype 720 the text serves as the document number; for 721 it is dropped, and
            // the number comes from "partnum" below.
            if (p.subtype() == 720) {
                p.setDocument_number(pubTitle);
            } else if (p.subtype() != 721) {
                const QString container = ieeeContainerTitle(pubTitle);
                // The map is a local copy, so it must be set again after the change. Reading it
                // first keeps entries already there; the "url" step below relies on this to
                // preserve the title.
                QVariantMap bundle = p.tempBundleDict();
                bundle.insert(QStringLiteral("title"), container);
                p.setTempBundleDict(bundle);
                // Happens when the record had no "pubtype". "Radar Conference, IEEE International"
                // becomes "IEEE International Radar Conference" and yields subtype 420, while a
                // title with neither word yields 400.
                if (p.type() == 999) {
                    const QString lower = container.toLower();
                    p.setType(400);
                    p.setSubtype(lower.contains(QLatin1String("proceedings")) || lower.contains(QLatin1String("conference"))
                            ? 420
                            : 400);
                }
            }
        } else {
            p.setAttributedTitle(ZRAttributedString(pubTitle));
        }
    }

    // Type 0 records get no page from this number. The others do, with -1000 using the book
    // address and the rest the general one.
    if (!number.isNull() && p.type() != 0) {
        const QString page = p.type() == -1000
            ? ieeeServiceAddress(QStringLiteral("/xpl/bkabstractplus.jsp?bkn=")) + zr::webapi::queryValue(number)
            : ieeeServiceAddress(QStringLiteral("/servlet/opac?punumber=")) + zr::webapi::queryValue(number);
        // Subtype 720 has no container title in the bundle, so the page is attached to the record
        // itself; for the others it describes the container.
        if (p.subtype() == 720) {
            zr::webapi::insertTempURL(p, ZRExternalURLSourceRepository, page);
        } else {
            QVariantMap bundle = p.tempBundleDict();
            bundle.insert(QStringLiteral("url"), page);
            p.setTempBundleDict(bundle);
        }
    }

    if (const QString part = trimmedValue("./partnum"); !part.isNull() && p.subtype() == 721)
        p.setDocument_number(part);

    // From here on a missing element leaves the publication's value untouched, while one that is
    // present overwrites it. Values stay texts, the year and page numbers included.
    if (const QString value = trimmedValue("./publisher"); !value.isNull())
        p.setPublisher(value);
    if (const QString value = trimmedValue("./volume"); !value.isNull())
        p.setVolume(value);
    if (const QString value = trimmedValue("./issue"); !value.isNull())
        p.setNumber(value);
    if (const QString value = trimmedValue("./py"); !value.isNull())
        p.setYear(value);
    if (const QString value = trimmedValue("./spage"); !value.isNull())
        p.setStartpage(value);
    if (const QString value = trimmedValue("./epage"); !value.isNull())
        p.setEndpage(value);
    if (const QString value = trimmedValue("./doi"); !value.isNull())
        p.setDoi(value);
    if (const QString value = trimmedValue("./issn"); !value.isNull())
        p.setIssn(value);
    if (const QString value = trimmedValue("./isbn"); !value.isNull())
        p.setIsbn(value);
    // Read untrimmed because the punctuation trimming is applied to the raw text here.
    if (const QString value = field("./abstract"); !value.isNull())
        p.setSummary(zr::webapi::trimmedOfPunctuation(value));
    // This address is filed under the IEEE source, whereas the "pdf" address below is filed as a
    // download, which keeps the two apart.
    if (const QString value = trimmedValue("./mdurl"); !value.isNull())
        zr::webapi::insertTempURL(p, ZRRepositoryIDSourceIEEE, value);
    if (const QString value = trimmedValue("./pdf"); !value.isNull())
        zr::webapi::insertTempURL(p, ZRExternalURLSourceDownload, value);
    return publication;
}
