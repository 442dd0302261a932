/*
 * Searches the ADS web service: a parsed query becomes a request address, the XML answer is
 * fetched, and its record elements are read into publications. The engine class holds the settings
 * and makes the operations, which do the work. While the query's terms are translated,
 * searchTermForTerm builds the text of a basic search and, as a side effect, fills the lists and
 * parameters of an advanced one; m_basicQuery records which of the two the query needs. That flag
 * and those lists are valid only after encodedQuery has run, so requestAddress calls it before it
 * picks an endpoint. fetchInfoForQuery then hands the document on for parseResultRecords to take
 * apart.
 */
#include "ZRFoundation/search/xmlengines/ZRSearchEngineADS.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/files/web/ZRWebServiceConfiguration.h"
#include "ZRFoundation/foundation/Conversions.h"
#include "ZRFoundation/foundation/DateExtensions.h"
#include "ZRFoundation/foundation/Filtering.h"
#include "ZRFoundation/foundation/NameComponents.h"
#include "ZRFoundation/foundation/NameFormatting.h"
#include "ZRFoundation/foundation/NameParsing.h"
#include "ZRFoundation/foundation/RegexParsing.h"
#include "ZRFoundation/foundation/StringExtensions.h"
#include "ZRFoundation/foundation/WebText.h"
#include "ZRFoundation/foundation/ZRAttributedString.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRKeyword.h"
#include "ZRFoundation/search/query/ZRQueryTerm.h"
#include "ZRFoundation/search/webapi/ZRWebAPIEngineSupport.h"
#include "platform/core/ZRLog.h"
#include "platform/xml/ZRXMLNodeList.h"

#include <QRegularExpression>

namespace {

// Names the one setting of this engine. registerPrefs, both configuration methods and the
// operation's defaultPageSize share it, so all of them read and write the same value.
const QString adsBatchSizeKey = QStringLiteral("batch_size");
// The service's list separator: a line break, percent-escaped.
const QString adsListSeparator = QStringLiteral("%0D%0A");

// Both search endpoints, the record pages and the website shown for the engine get their host
// here, so a host configured under ZRADSHostKey applies to all of them at once. The search paths
// pass through with their place markers (%1 to %4) still unfilled.
QString adsServiceAddress(const QString& path)
{
    return zr::webapi::serviceAddress(ZRADSHostKey, QStringLiteral("adsabs.harvard.edu"), path);
}

// The arXiv web host's home address (ending in "/") and its "host[:port]".
std::pair<QString, QString> adsArXivHome()
{
    const QString home = zr::web::serviceAddress(zr::web::configuredValue(zr::web::arxivHostKey), QStringLiteral("/"));
    return {home, QUrl(home).authority()};
}

// Looks at the first character only: text that opens with a double quote counts as quoted already
// and is returned as it is.
QString adsQuotedUnlessQuoted(const QString& text)
{
    return text.startsWith(QLatin1Char('"')) ? text : zr::quotedString(text);
}

// Quotes only what would otherwise fall apart into several words: dark matter becomes "dark
// matter", while galaxies stays bare and text that opens with a quote is left alone.
QString adsQuotedWhenSpaced(const QString& text)
{
    if (!text.startsWith(QLatin1Char('"')) && text.contains(QLatin1Char(' ')))
        return zr::quotedString(text);
    return text;
}

// How deep a record's elements are read; the answer's own nesting is a few
// levels.
constexpr int adsMaximumRecordDepth = 16;

} // namespace

// --- Engine

QString ZRSearchEngineADS::className() const
{
    return QStringLiteral("ZRSearchEngineADS");
}

QString ZRSearchEngineADS::name() const
{
    return QStringLiteral("ADS");
}

QString ZRSearchEngineADS::pluginOperationClass() const
{
    // Must stay equal to what ZRSearchEngineOperationADS::className returns.
    return QStringLiteral("ZRSearchEngineOperationADS");
}

void ZRSearchEngineADS::setupPlugin()
{
    ZRSearchEnginePlugin::setupPlugin();
    setAbbreviation(name());
    setIdentifier(ZRRepositoryIDSourceADS);
    // Keeps only the authority of the address, that is the host and a port if one is configured,
    // without scheme or path.
    setWebsite(QUrl(adsServiceAddress(QStringLiteral("/"))).authority());
    setQuality(90);
}

void ZRSearchEngineADS::registerPrefs()
{
    ZRSearchEnginePlugin::registerPrefs();
    // Stored as text; defaultPageSize reads it as a number and falls back to the same 30, so the
    // two values should change together.
    zr::webapi::registerDefaultPreference(*this, adsBatchSizeKey, QStringLiteral("30"));
}

void ZRSearchEngineADS::restoreConfiguration()
{
    zr::webapi::restoreTextSettings(*this, {adsBatchSizeKey});
}

void ZRSearchEngineADS::saveConfiguration()
{
    zr::webapi::saveTextSettings(*this, {adsBatchSizeKey});
}

std::shared_ptr<ZRSearchEnginePluginOperation> ZRSearchEngineADS::newSearchOperation(
    const QString& query, const QVariantMap& settings, const std::weak_ptr<ZROperationObserver>& observer)
{
    return std::make_shared<ZRSearchEngineOperationADS>(query, settings, operationDelegate(), observer);
}

// --- Operation

ZRSearchEngineOperationADS::ZRSearchEngineOperationADS(const QString& query, const QVariantMap& settings,
    const std::weak_ptr<ZRSearchEngineOperationDelegate>& delegate, const std::weak_ptr<ZROperationObserver>& observer)
    : ZRSearchEnginePluginOperation(query, settings, delegate, observer)
{ }

QString ZRSearchEngineOperationADS::className() const
{
    return QStringLiteral("ZRSearchEngineOperationADS");
}

// The four place markers are the query, the first record's offset, the page size and the sort
// order. advancedURL uses the same four in the same order, which lets requestAddress fill either
// one with a single call.
QString ZRSearchEngineOperationADS::baseURL() const
{
    return adsServiceAddress(QStringLiteral(
        "/cgi-bin/nph-basic_connect?qsearch=%1&start_nr=%2&nr_to_return=%3&sort=%4&data_type=XML&version=1"));
}

// In an advanced search %1 receives text that starts with "&", so qsearch itself stays empty and
// the terms arrive as parameters of their own.
QString ZRSearchEngineOperationADS::advancedURL() const
{
    return adsServiceAddress(QStringLiteral(
        "/cgi-bin/nph-abs_connect?qsearch=%1&start_nr=%2&nr_to_return=%3&sort=%4&data_type=XML&version=1"));
}

quint64 ZRSearchEngineOperationADS::defaultPageSize() const
{
    return static_cast<quint64>(zr::webapi::positiveSetting(searchOperationDelegate().get(), adsBatchSizeKey, 30));
}

QString ZRSearchEngineOperationADS::sortOrderString() const
{
    // Sort order 1 asks for NDATE; every other value, known or not, falls back to SCORE.
    return sortOrder() == 1 ? QStringLiteral("NDATE") : QStringLiteral("SCORE");
}

bool ZRSearchEngineOperationADS::basicQuery() const
{
    return m_basicQuery;
}

// Joins values with the separator but puts none before the first: "a" and then "b" give
// "a%0D%0Ab". The list goes into the address as it stands, so callers pass values that are escaped
// already.
void ZRSearchEngineOperationADS::appendToList(QString& list, const QString& value)
{
    if (!list.isEmpty())
        list += adsListSeparator;
    list += value;
}

QString ZRSearchEngineOperationADS::operatorStringForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    // Only NOT gives a minus. Any other operator, and a null term, gives a plus.
    return term && term->operatorType() == ZRQueryTermOperatorTypeNOT ? QStringLiteral("-") : QStringLiteral("+");
}

// Gives the prefix a term carries in a basic search. An empty result has two meanings: the code
// needs no prefix, or the basic syntax has none for it. In the second case the query is also
// switched to advanced and a warning is registered.
QString ZRSearchEngineOperationADS::fieldCodeForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    const QString code = term ? term->fieldCode().toUpper() : QString();
    // A null term ends here too, because its code is the empty string; the code below can rely on
    // having a term.
    if (code.isEmpty() || code == QLatin1String("ALL"))
        return QStringLiteral("");
    if (code == QLatin1String("TI"))
        return QStringLiteral("intitle:");
    if (code == QLatin1String("AU") || code == QLatin1String("CORP") || code == QLatin1String("GA"))
        return QStringLiteral("author:");
    if (code == QLatin1String("DOI") || code == QLatin1String("ID") || code == QLatin1String("ISBN"))
        return QStringLiteral("");
    m_basicQuery = false;
    registerWarningForFieldCode(term);
    return QStringLiteral("");
}

// Builds the "surname, given names" form: "smith" and "john" give "smith, john", and a name
// without given names gives the surname alone. Text that opens with a quote is taken as the user
// wrote it and is not parsed.
QString ZRSearchEngineOperationADS::authorTermForString(const QString& text)
{
    if (text.startsWith(QLatin1Char('"')))
        return text;
    const QVariantMap name = zr::parsedName(text);
    const QString surname = zr::canonicalStringValueLowerCase(zr::surnameString(name), false);
    QString givenNames = zr::canonicalStringValueLowerCase(zr::webapi::givenNamesOf(name), false);
    // Initials written as one word are spaced apart, so that they are not taken for a single given
    // name.
    if (zr::webapi::isRunTogetherInitials(givenNames))
        givenNames = zr::spacedString(givenNames);
    return givenNames.isEmpty() ? surname : QStringLiteral("%1, %2").arg(surname, givenNames);
}

// Translates one term and has side effects: depending on the field code it adds to a list or to
// m_additionalParameters, and may clear m_basicQuery. The returned text matters to a basic search
// only; a field that travels as a parameter returns an empty string. Call it through encodedQuery,
// which resets this state first, or values pile up from one run to the next.
QString ZRSearchEngineOperationADS::searchTermForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    if (!term)
        return QString();
    const QString value = zr::webapi::leafText(term);
    const QString code = term->fieldCode().toUpper();
    const auto is = [&code](std::initializer_list<const char*> codes) {
        for (const char* c : codes)
            if (code == QLatin1String(c))
                return true;
        return false;
    };

    // The term is also kept in the title list. If another term makes the query advanced, the basic
    // text is no longer sent, and this term is then searched as a title.
    if (code.isEmpty() || code == QLatin1String("ALL")) {
        const QString text = adsQuotedWhenSpaced(zr::canonicalStringValueLowerCase(value, false));
        appendToList(m_titles, zr::webQueryString(text));
        return text;
    }
    // Leaves the query basic: the author: prefix serves the basic text, and the same name is kept
    // in m_authors in case another term forces the advanced form.
    if (is({"AU", "GA", "CORP"})) {
        const QString form = authorTermForString(value);
        if (!form.isEmpty())
            appendToList(m_authors, zr::webQueryString(form));
        return QStringLiteral("author:") + adsQuotedUnlessQuoted(form);
    }
    if (is({"1AU", "LAU"})) {
        const bool first = code == QLatin1String("1AU");
        const QString form = authorTermForString(value);
        // These are the escaped forms of "^" and "$". They are joined to the name after
        // webQueryString has run, since escaping them again would turn their "%" into "%25". The
        // first-author mark goes before the name, the last-author mark after it.
        const QString mark = first ? QStringLiteral("%5E") : QStringLiteral("%24");
        const QString web = zr::webQueryString(form);
        appendToList(m_authors, first ? mark + web : web + mark);
        m_basicQuery = false;
        return QStringLiteral("author:") + zr::quotedString(first ? mark + form : form + mark);
    }
    // An ID is tried as an arXiv number first. Only when none is found does it go on to the
    // bibcode branch below, so this test has to stay above that one.
    if (code == QLatin1String("ID")) {
        if (const QString number = zr::arXivValue(value); !number.isEmpty())
            return QStringLiteral("arXiv:") + number;
    }
    // The parameters below carry text as typed; each is one escaped value so
    // that a "&" or "#" in it cannot add parameters of its own.
    if (is({"TA", "SO"})) {
        const QString stem = zr::webQueryString(zr::canonicalStringValueLowerCase(value, false));
        // A name that leaves no stem adds no parameter and does not force the advanced form.
        if (!stem.isEmpty()) {
            m_additionalParameters += QStringLiteral("&bibstem=") + stem;
            m_basicQuery = false;
        }
        return QStringLiteral("");
    }
    if (is({"ID", "BIB", "UT"})) {
        m_additionalParameters += QStringLiteral("&bibcode=") + zr::webapi::queryValue(value);
        m_basicQuery = false;
        return QStringLiteral("");
    }
    if (is({"VOL", "VI"})) {
        m_additionalParameters += QStringLiteral("&volume=") + zr::webapi::queryValue(value);
        m_basicQuery = false;
        return QStringLiteral("");
    }
    if (code == QLatin1String("PG")) {
        m_additionalParameters += QStringLiteral("&page=") + zr::webapi::queryValue(value);
        m_basicQuery = false;
        return QStringLiteral("");
    }
    if (is({"DP", "YR", "CY"})) {
        // A term without a year asks for no range at all.
        const zr::YearRange range = zr::yearRangeValue(value);
        if (range.location >= 0) {
            // The length counts the years after the first, not the years covered: location 1999
            // with length 2 gives start_year=1999 and end_year=2001, and length 0 gives the same
            // year twice.
            m_additionalParameters += QStringLiteral("&start_year=%1&end_year=%2")
                                          .arg(range.location)
                                          .arg(range.location + range.length);
            m_basicQuery = false;
        }
        return QStringLiteral("");
    }
    if (is({"AB", "KW", "OBJ", "POS"})) {
        const QString web = zr::webQueryString(value);
        if (!web.isEmpty()) {
            // AB and KW terms share the abstract list; OBJ and POS terms go to the object list.
            appendToList(is({"AB", "KW"}) ? m_abstracts : m_objects, web);
            m_basicQuery = false;
        }
        return QStringLiteral("");
    }
    // What remains is TI, DOI, ISBN and the codes without a branch of their own. For the last
    // group this call clears m_basicQuery and registers the warning.
    const QString prefix = fieldCodeForTerm(term);
    QString text = value;
    // Quoted text is an exact phrase and keeps its spelling; other text is canonicalized only when
    // the term allows it.
    if (!text.startsWith(QLatin1Char('"')) && term->shouldCanonicalizeSearchTerm())
        text = zr::canonicalStringValueLowerCase(text, false);
    text = adsQuotedWhenSpaced(text);
    if (code == QLatin1String("TI"))
        appendToList(m_titles, zr::webQueryString(text));
    return prefix + text;
}

// Runs the translation from a clean state and returns what replaces %1 in the endpoint. A basic
// query gives the escaped text; an advanced one gives a run of "&name=value" parameters made from
// the collected lists. It may be called repeatedly, as the failure path of fetchInfoForQuery does,
// because everything it collects is cleared first.
QString ZRSearchEngineOperationADS::encodedQuery()
{
    m_authorLogic = m_titleLogic = m_abstractLogic = m_objectLogic = QStringLiteral("AND");
    m_authors.clear();
    m_titles.clear();
    m_abstracts.clear();
    m_objects.clear();
    m_additionalParameters.clear();
    // Starts as true and is only ever cleared during translation, so a single term that needs the
    // advanced form decides for the whole query.
    m_basicQuery = true;

    // Has to come before the lists and m_basicQuery are read: walking the terms is what fills
    // them.
    const QString text = encodedQueryForTerm(parsedQuery()).trimmed();
    const QString web = zr::webQueryString(text);
    setQuery(web);
    if (m_basicQuery)
        return web + m_additionalParameters.trimmed();

    QString parameters = m_additionalParameters;
    // Writes one list with its logic, and nothing for an empty list. A single author under AND
    // gives "&aut_req=YES&aut_logic=AND&author=" followed by the name.
    const auto appendList = [&parameters](const QString& list, const QString& logic, const char* required,
                                const char* logicName, const char* valueName) {
        if (list.isEmpty())
            return;
        if (logic == QLatin1String("AND"))
            parameters += QStringLiteral("&%1=YES").arg(QLatin1String(required));
        parameters += QStringLiteral("&%1=%2").arg(QLatin1String(logicName), logic);
        parameters += QStringLiteral("&%1=%2").arg(QLatin1String(valueName), list);
    };
    appendList(m_authors, m_authorLogic, "aut_req", "aut_logic", "author");
    // Objects are written out separately because they need two further switches, sim_query and
    // ned_query, between the logic and the value.
    if (!m_objects.isEmpty()) {
        if (m_objectLogic == QLatin1String("AND"))
            parameters += QStringLiteral("&obj_req=YES");
        parameters += QStringLiteral("&obj_logic=") + m_objectLogic;
        parameters += QStringLiteral("&sim_query=YES&ned_query=YES&object=") + m_objects;
    }
    appendList(m_titles, m_titleLogic, "ttl_req", "ttl_logic", "title");
    appendList(m_abstracts, m_abstractLogic, "txt_req", "txt_logic", "text");
    return parameters;
}

QString ZRSearchEngineOperationADS::requestAddress()
{
    // The order matters: m_basicQuery is settled by this call, and the next line chooses the
    // endpoint by it.
    const QString search = encodedQuery();
    const QString base = m_basicQuery ? baseURL() : advancedURL();
    // The form of arg that takes all values at once replaces the markers in one pass. Chained
    // calls would look through the inserted query again and could take an escape such as "%22" in
    // it for a place marker.
    return base.arg(search, QString::number(offset()), QString::number(defaultPageSize()), sortOrderString());
}

QVariant ZRSearchEngineOperationADS::fetchInfoForQuery()
{
    const QString address = requestAddress();
    ZRLogInfo(QStringLiteral("Query: %1").arg(address));
    // Strict mode refuses an address with characters that are not allowed in it instead of quietly
    // repairing them.
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        ZRLogSystem(QStringLiteral("Could not create URL for query:%1 (%2)").arg(query(), encodedQuery()));
        setError(zr::webapi::urlNotCreatedError(className()));
        return {};
    }
    const zr::webapi::XMLAnswer answer = zr::webapi::fetchXMLAnswer(url, {}, true);
    if (answer.outcome != zr::webapi::XMLAnswer::Outcome::Document) {
        ZRLogError(QStringLiteral("ERROR: Couldn't parse XML source: %1\nURL: %2")
                       .arg(answer.outcome == zr::webapi::XMLAnswer::Outcome::Unreadable ? QStringLiteral("not XML")
                                                                                         : QStringLiteral("no answer"),
                           address));
        // A cancelled search ends without an error, so that stopping it is not reported as a
        // failure of the service.
        if (!isCancelled())
            setError(zr::webapi::serviceUnavailableError(className()));
        return {};
    }
    if (isCancelled())
        return {};
    // The root element's "selected" attribute carries the total number of hits. When it is absent,
    // the total is left as it was.
    if (const auto selected = answer.document.rootElement().stringValueForAttributeName(QStringLiteral("selected")))
        setTotalResultCount(zr::webapi::clampedTotal(selected->trimmed()));
    return QVariant::fromValue(answer.document);
}

void ZRSearchEngineOperationADS::parseResultRecords(const QVariant& records)
{
    // The path finds record elements at any depth of the answer, not just directly under the root.
    zr::webapi::appendParsedRecords(*this, records, QStringLiteral("//record"));
}

std::shared_ptr<ZRPublication> ZRSearchEngineOperationADS::parseResultRecord(const QVariant& value)
{
    // The quality of 90 equals the one setupPlugin gives the engine; keep the two in step.
    return zr::webapi::readResultRecord(*this, value, 90, &ZRSearchEngineOperationADS::readRecord);
}

// Reads the free-text journal line in one of two ways. A line with an arXiv number makes the
// publication a preprint with its own links and container; any other line is searched for volume,
// issue and title. readRecord calls this before it reads the volume element, whose value then
// replaces the one found here.
void ZRSearchEngineOperationADS::applyJournalText(ZRPublication& p, const QString& journalText)
{
    const QString journal = zr::stringByRemovingReturnsAndTabs(journalText);
    const qsizetype marker = journal.indexOf(QLatin1String("arXiv:"), 0, Qt::CaseInsensitive);
    if (marker >= 0) {
        p.setType(400);
        p.setSubtype(415);
        // Skips the six characters of "arXiv:", so "eprint arXiv:0704.0001" gives "0704.0001".
        const QString identifier = journal.mid(marker + 6).trimmed();
        const auto [home, authority] = adsArXivHome();
        // Older identifiers contain a slash, as in hep-th/9901001. It is part of the path, so its
        // escaped form is turned back after the rest has been escaped.
        const QString segment = zr::webapi::pathSegment(identifier).replace(QLatin1String("%2F"), QLatin1String("/"));
        zr::webapi::insertTempURL(p, ZRRepositoryIDSourceARXIV, home + QStringLiteral("abs/") + segment);
        zr::webapi::insertTempRepositoryID(p, ZRRepositoryIDSourceARXIV, identifier);
        zr::webapi::insertTempURL(p, ZRExternalURLSourceDownload, home + QStringLiteral("pdf/") + segment);
        QVariantMap container = p.tempBundleDict();
        container.insert(QStringLiteral("title"), authority);
        container.insert(QStringLiteral("abbreviation"), QStringLiteral("arXiv"));
        container.insert(QStringLiteral("publisher"), QStringLiteral("Cornell University Library"));
        container.insert(QStringLiteral("summary"),
            QStringLiteral("Open access to e-prints in Physics, Mathematics, Computer Science, Quantitative Biology, "
                           "Quantitative Finance and Statistics"));
        container.insert(QStringLiteral("url"), home);
        p.setTempBundleDict(container);
        return;
    }
    // The whole word: volume 12 is "12", not its first digit.
    static const QRegularExpression volumePattern(QStringLiteral("Volume (\\w+)"));
    static const QRegularExpression issuePattern(QStringLiteral("Issue (\\w+)"));
    if (const auto match = volumePattern.match(journal); match.hasMatch())
        p.setVolume(match.captured(1));
    if (const auto match = issuePattern.match(journal); match.hasMatch())
        p.setNumber(match.captured(1));
    // The title is the text before the first comma, or before the first colon when there is no
    // comma: "Some Journal, Volume 12, Issue 3" gives "Some Journal". With neither, the whole line
    // is the title; split gives at least one piece, so first() always has one to return.
    QStringList pieces = journal.split(QLatin1Char(','));
    if (pieces.size() == 1)
        pieces = journal.split(QLatin1Char(':'));
    QVariantMap container = p.tempBundleDict();
    container.insert(QStringLiteral("title"), pieces.first());
    p.setTempBundleDict(container);
    p.setType(400);
    // Only the title piece is tested, so "proceedings" later in the line does not change the
    // subtype.
    p.setSubtype(pieces.first().toLower().contains(QLatin1String("proceedings")) ? 420 : 400);
}

// Collects the record's elements in one pass and then fills the publication from them. Returns
// null for a record without a bibcode, since the citekey, the repository identifier and the page
// address are all made from it.
std::shared_ptr<ZRPublication> ZRSearchEngineOperationADS::readRecord(const ZRXMLElement& record, qint64 quality)
{
    // One walk over the record's elements in document order stands for the
    // descendant paths: the first element of each name, every author and
    // keyword, and the first address of each link type.
    QHash<QString, QString> first;
    QList<ZRXMLNode> authors;
    QList<ZRXMLNode> keywords;
    QHash<QString, QString> links;
    // Used as a stack, with each element's depth below the record, so nesting costs no recursion.
    QList<std::pair<ZRXMLElement, int>> pending{{record, 0}};
    while (!pending.isEmpty()) {
        const auto [element, depth] = pending.takeLast();
        const QList<ZRXMLElement> children = zr::webapi::childElementsOf(element);
        // Children are pushed last to first, so the first child is taken off next. This keeps the
        // walk in document order, on which "first of each name" and the order of the authors
        // depend.
        for (auto child = children.crbegin(); child != children.crend(); ++child)
            if (depth < adsMaximumRecordDepth)
                pending.append({*child, depth + 1});
        // Depth 0 is the record itself, which is no field of its own; its children have been
        // queued by now.
        if (depth == 0)
            continue;
        const QString name = element.name();
        if (name == QLatin1String("author"))
            authors.append(element);
        else if (name == QLatin1String("keyword"))
            keywords.append(element);
        else if (name == QLatin1String("url") && depth > 1) {
            // The parent is the link; its type names the address.
            const ZRXMLNode parent = element.parent();
            if (parent.isElement() && parent.name() == QLatin1String("link"))
                if (const auto type = parent.toElement().stringValueForAttributeName(QStringLiteral("type")))
                    if (!links.contains(*type))
                        links.insert(*type, element.stringValue());
        }
        if (!first.contains(name))
            first.insert(name, element.stringValue());
    }
    // Gives a null string for a name that did not occur. The isNull tests below rely on this to
    // leave a property untouched when its element is missing. Names are matched with their case,
    // hence "DOI" in capitals.
    const auto value = [&first](const char* name) { return first.value(QString::fromLatin1(name)); };

    const QString bibcode = value("bibcode").trimmed();
    if (bibcode.isEmpty()) {
        ZRLogInfo(QStringLiteral("No bibcode found for record: %1").arg(record.stringValue().simplified().left(200)));
        return nullptr;
    }
    auto publication = zr::webapi::newResultRecord(quality);
    ZRPublication& p = *publication;
    p.setCitekey(bibcode);
    zr::webapi::insertTempRepositoryID(p, ZRRepositoryIDSourceADS, bibcode);
    zr::webapi::insertTempURL(
        p, ZRRepositoryIDSourceADS, adsServiceAddress(QStringLiteral("/abs/")) + zr::webapi::pathSegment(bibcode));

    if (const QString title = value("title"); !title.isNull())
        p.setAttributedTitle(ZRAttributedString(zr::stringByRemovingReturnsAndTabs(title)));
    zr::webapi::appendParsedNames(p, authors);
    if (const QString affiliation = value("affiliation"); !affiliation.isNull()) {
        // Takes the affiliation labelled AA. The match runs to a closing bracket that ends the
        // text or stands before the AB label, so inner brackets survive: "AA(Dept (East), City),
        // AB(Other)" gives "Dept (East), City". Text without the label sets no institution.
        static const QRegularExpression labelled(QStringLiteral("AA\\((.*?)\\)($|, AB|; AB)"));
        if (const auto match = labelled.match(affiliation); match.hasMatch())
            p.setInstitution(match.captured(1));
    }
    if (const QString journal = value("journal"); !journal.isNull())
        applyJournalText(p, journal);
    // Comes after the journal text on purpose: the record's own volume element takes precedence
    // over a number picked out of that line.
    if (const QString volume = value("volume"); !volume.isNull())
        p.setVolume(volume.trimmed());
    if (const QString page = value("page"); !page.isNull())
        p.setPages(page.trimmed());
    if (const QString last = value("lastpage"); !last.isNull())
        p.setEndpage(last.trimmed());
    // Expects a month and a year, such as "Jan 2001"; a date that cannot be read leaves the
    // publication without one.
    if (const QString date = value("pubdate"); !date.isNull())
        if (const auto composed = zr::parsedComposedDateWithFormat(date.trimmed(), QStringLiteral("MMM yyyy"), true))
            p.setComposedPublicationDate(composed);
    if (!keywords.isEmpty()) {
        QVariantList list = p.tempKeywordArray();
        list.reserve(list.size() + keywords.size());
        for (const ZRXMLNode& keyword : keywords)
            list.append(ZRKeyword::tempKeywordDictionaryWithName(keyword.stringValue().trimmed(), 0));
        p.setTempKeywordArray(list);
    }
    if (const QString comment = value("comment"); !comment.isNull()) {
        // A comment that mentions a withdrawal is stored whole as the status, and not in the notes
        // as well.
        if (comment.contains(QLatin1String("withdrawn"), Qt::CaseInsensitive))
            p.setStatus(comment);
        else
            p.setNotes(comment);
    }
    if (const QString abstract = value("abstract"); !abstract.isNull())
        p.setSummary(zr::stringByRemovingReturnsAndTabs(abstract));
    if (const QString copyright = value("copyright"); !copyright.isNull())
        p.setCopyright(zr::stringByRemovingReturnsAndTabs(copyright));
    if (const QString doi = zr::doiValue(value("DOI")); !doi.isEmpty())
        p.setDoi(doi);

    // Pairs the service's link types with the sources the addresses are filed under. Links of
    // other types are collected by the walk but not used.
    const std::pair<const char*, QString> linkSources[] = {
        {"PREPRINT", ZRRepositoryIDSourceARXIV},
        {"EJOURNAL", ZRExternalURLSourcePublisher},
        {"ARTICLE", ZRExternalURLSourceDownload},
        {"DATA", ZRExternalURLSourceSupplement},
    };
    for (const auto& [type, source] : linkSources) {
        // An address that is already there stays. For a preprint, applyJournalText has set the
        // arXiv page and the download, so PREPRINT and ARTICLE links do not replace them.
        if (p.tempURLDict().contains(source))
            continue;
        if (const QString address = links.value(QString::fromLatin1(type)).trimmed(); !address.isEmpty())
            zr::webapi::insertTempURL(p, source, address);
    }
    return publication;
}
