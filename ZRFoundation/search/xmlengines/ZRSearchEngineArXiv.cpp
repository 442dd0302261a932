/*
 * Turns a search query into a request to the arXiv service and reads the XML answer into temporary
 * publications. The engine half keeps the settings and creates operations; an operation does the
 * work of one query. fetchInfoForQuery calls encodedQuery, fills the result into the address
 * template and returns the fetched document, which parseResultRecords splits into entries for
 * readEntry. Identifiers typed with an "arxiv:" prefix travel apart from the search text, in a
 * list guarded by a mutex: encodedQuery empties it, searchTermForTerm adds to it, and encodedQuery
 * then appends it to the request.
 */
#include "ZRFoundation/search/xmlengines/ZRSearchEngineArXiv.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/files/web/ZRWebServiceConfiguration.h"
#include "ZRFoundation/foundation/CiteTextSupport.h"
#include "ZRFoundation/foundation/Conversions.h"
#include "ZRFoundation/foundation/DateExtensions.h"
#include "ZRFoundation/foundation/Filtering.h"
#include "ZRFoundation/foundation/NameComponents.h"
#include "ZRFoundation/foundation/NameParsing.h"
#include "ZRFoundation/foundation/RegexParsing.h"
#include "ZRFoundation/foundation/StringExtensions.h"
#include "ZRFoundation/foundation/WebText.h"
#include "ZRFoundation/foundation/ZRComposedDate.h"
#include "ZRFoundation/foundation/ZRMutableStyledString.h"
#include "ZRFoundation/foundation/tex/ZRTeXConverter.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRKeyword.h"
#include "ZRFoundation/search/query/ZRQueryTerm.h"
#include "ZRFoundation/search/webapi/ZRWebAPIEngineSupport.h"
#include "platform/core/ZRLog.h"

#include <QCoreApplication>
#include <QStringDecoder>
#include <QUuid>

namespace {

// Used for registering, restoring and saving the setting as well as for reading the page size, so
// these places have to share one spelling.
const QString arxivBatchSizeKey = QStringLiteral("batch_size");

// The context is fixed to the operation's class name, under which the translations are looked up;
// with another context the messages would stay untranslated.
QString arxivText(const char* text)
{
    return QCoreApplication::translate("ZRSearchEngineOperationArXiv", text);
}

// The configured web host: its home address (https unless the value names a
// scheme) and its "host[:port]" part.
struct ArXivWebHost {
    // Has to end in a slash, because readEntry appends "pdf/" to it directly.
    QString home;
    QString authority;
};

// Keeps one parsed address per thread, so the cache needs no lock and reading many entries does
// not parse the same address again and again.
ArXivWebHost arxivWebHost()
{
    const QString home = zr::web::serviceAddress(zr::web::configuredValue(zr::web::arxivHostKey), QStringLiteral("/"));
    // Every entry asks again (the setting may change between two); the
    // address is parsed only when its text differs from the last one.
    thread_local ArXivWebHost last;
    // A fresh cache holds a null home. Qt treats a null text and an empty one as equal, so without
    // the second test an empty address would pass for one already parsed.
    if (last.home != home || last.home.isNull())
        last = {home, QUrl(home).authority()};
    // Returned by value, so a caller's copy stays as it is when a later call refreshes the cache.
    return last;
}

// Line ends made spaces, tabs removed, runs of spaces collapsed.
QString arxivCleanedText(const QString& text)
{
    // Collapsing comes last because a line end turned into a space can create a new run: "a",
    // space, line end, "b" first gives two spaces, then one.
    return zr::stringByRemovingMultipleSpaces(zr::stringByRemovingReturnsAndTabs(text));
}

// One to three upper-case letters without a space ("JD").
bool arxivLooksLikeInitials(const QString& text)
{
    // The comparison with the lower-case form demands at least one cased letter: "12" equals its
    // upper-case form but its lower-case one too, and so fails, while "JD" passes.
    return !text.isEmpty() && text.size() <= 3 && !text.contains(QLatin1Char(' ')) && text == text.toUpper()
        && text != text.toLower();
}

// The blank line goes only between paragraphs; an empty text is simply replaced, so the result
// never starts with a separator.
void arxivAppendParagraph(QString& text, const QString& paragraph)
{
    text = text.isEmpty() ? paragraph : text + QStringLiteral("\n\n") + paragraph;
}

// The identifier of an abstract-page address of the web host (over http or
// https); a null text for any other address.
QString arxivIdentifierOfAbstractPage(const QString& address, const QString& authority)
{
    // Both schemes are tried because an entry may name its page with another scheme than the
    // configured home.
    for (const char* scheme : {"http://", "https://"}) {
        // The authority includes a port where one is configured, so the port must match as well.
        // For a path of "/abs/2101.00001v2" the result is "2101.00001v2", version suffix included.
        const QString prefix = QString::fromLatin1(scheme) + authority + QStringLiteral("/abs/");
        if (address.startsWith(prefix, Qt::CaseInsensitive))
            return address.mid(prefix.size());
    }
    // The caller tests with isEmpty, so an address that ends right after "/abs/" is handled like
    // one of another host.
    return QString();
}

// Adds at most one entry to authors for an author element, and may set the publication's
// institution on the way.
void arxivReadAuthor(ZRPublication& publication, const ZRXMLElement& author, QVariantList& authors)
{
    std::optional<QVariantMap> name;
    for (const ZRXMLElement& part : zr::webapi::childElementsOf(author)) {
        const QString element = part.name();
        if (element == QLatin1String("name")) {
            // The encoding repair has to precede the TeX conversion: that conversion can produce
            // characters above 0xFF, and arXivWorkaround leaves a text with such a character
            // alone.
            name = zr::parsedName(zr::stringByDeTeXifyingString(zr::arXivWorkaround(part.stringValue())));
        } else if (element == QLatin1String("arxiv:affiliation")) {
            const QString raw = part.stringValue();
            // The first usable affiliation among the authors becomes the publication's
            // institution; later ones are kept only with their authors.
            if (publication.institution().isEmpty())
                publication.setInstitution(zr::stringByDeTeXifyingString(zr::stringByRemovingReturnsAndTabs(raw)));
            // Extends the name read so far, so the name element is expected before the
            // affiliation. An affiliation without a name still yields an entry, and of several
            // affiliations the last one stays.
            QVariantMap withAffiliation = name.value_or(QVariantMap());
            withAffiliation.insert(QStringLiteral("affiliation"), raw);
            name = withAffiliation;
        }
    }
    // An author element with neither part adds nothing to the list.
    if (name)
        authors.append(QVariantMap{{QStringLiteral("contributors/node"), *name}});
}

} // namespace

// Repairs UTF-8 bytes that were read as Latin-1 characters: the pair U+00C3 U+00A9 becomes "é".
// Plain ASCII comes out unchanged.
QString zr::arXivWorkaround(const QString& text)
{
    // A character above 0xFF cannot stem from a single byte, so the text was not misread in this
    // way, and toLatin1 would lose that character.
    for (const QChar c : text)
        if (c.unicode() > 0xFF)
            return text;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString decoded = decoder.decode(text.toLatin1());
    // Correct Latin-1 text such as "Hélène" is not valid UTF-8, since the byte for "é" is followed
    // by a plain letter. The decoding error is the sign to keep the text as it was.
    return decoder.hasError() ? text : decoded;
}

// --- Engine

QString ZRSearchEngineArXiv::className() const
{
    return QStringLiteral("ZRSearchEngineArXiv");
}

QString ZRSearchEngineArXiv::name() const
{
    return QStringLiteral("arXiv");
}

QString ZRSearchEngineArXiv::pluginOperationClass() const
{
    return QStringLiteral("ZRSearchEngineOperationArXiv");
}

// The base class is set up first, so the values given here are the ones that stand.
void ZRSearchEngineArXiv::setupPlugin()
{
    ZRSearchEnginePlugin::setupPlugin();
    setAbbreviation(name());
    setIdentifier(ZRRepositoryIDSourceARXIV);
    // Read once at set-up, whereas readEntry asks for the configured host anew with each entry.
    setWebsite(arxivWebHost().authority);
    setQuality(90);
}

// The settings are stored as text. A limit of "0" selects no subject area, so
// selectedDatabaseLimit adds nothing to the query.
void ZRSearchEngineArXiv::registerPrefs()
{
    ZRSearchEnginePlugin::registerPrefs();
    zr::webapi::registerDefaultPreference(*this, arxivBatchSizeKey, QStringLiteral("30"));
    zr::webapi::registerDefaultPreference(*this, limitToKey, QStringLiteral("0"));
}

// Restores the same two keys that saveConfiguration writes; a new setting has to be added to both
// lists and be given a default in registerPrefs.
void ZRSearchEngineArXiv::restoreConfiguration()
{
    zr::webapi::restoreTextSettings(*this, {arxivBatchSizeKey, limitToKey});
}

void ZRSearchEngineArXiv::saveConfiguration()
{
    zr::webapi::saveTextSettings(*this, {arxivBatchSizeKey, limitToKey});
}

std::shared_ptr<ZRSearchEnginePluginOperation> ZRSearchEngineArXiv::newSearchOperation(
    const QString& query, const QVariantMap& settings, const std::weak_ptr<ZROperationObserver>& observer)
{
    // The operation reads the batch size and the subject limit through its delegate, so it works
    // with the settings as they are when it asks for them.
    return std::make_shared<ZRSearchEngineOperationArXiv>(query, settings, operationDelegate(), observer);
}

// --- Operation

ZRSearchEngineOperationArXiv::ZRSearchEngineOperationArXiv(const QString& query, const QVariantMap& settings,
    const std::weak_ptr<ZRSearchEngineOperationDelegate>& delegate, const std::weak_ptr<ZROperationObserver>& observer)
    : ZRSearchEnginePluginOperation(query, settings, delegate, observer)
{
    m_idList.reserve(20);
}

QString ZRSearchEngineOperationArXiv::className() const
{
    return QStringLiteral("ZRSearchEngineOperationArXiv");
}

// The placeholders stand for the encoded query, the offset of the first result and the page size;
// fetchInfoForQuery fills them in this order.
QString ZRSearchEngineOperationArXiv::baseURL() const
{
    return zr::webapi::serviceAddress(ZRArXivAPIHostKey, QStringLiteral("export.arxiv.org"),
        QStringLiteral("/api/query?search_query=%1&start=%2&max_results=%3"));
}

// Serves twice: as the number of results asked for, and in parseResultRecords as the most entries
// taken from one answer.
quint64 ZRSearchEngineOperationArXiv::defaultPageSize() const
{
    return static_cast<quint64>(zr::webapi::positiveSetting(searchOperationDelegate().get(), arxivBatchSizeKey, 30));
}

QString ZRSearchEngineOperationArXiv::selectedDatabaseLimit() const
{
    // The stored setting is a position in this list counted from one: 1 gives astro-ph, 17 gives
    // stat. Reordering or inserting clauses would change the meaning of settings already saved.
    static const char* const clauses[] = {"+AND+cat:astro-ph", "+AND+cat:cond-mat", "+AND+cat:cs.*", "+AND+cat:gr-qc",
        "+AND+cat:hep-ex", "+AND+cat:hep-lat", "+AND+cat:hep-ph", "+AND+cat:hep-th", "+AND+cat:math.*",
        "+AND+cat:math-ph", "+AND+cat:nlin.*", "+AND+cat:nucl-ex", "+AND+cat:nucl-th", "+AND+cat:physics.*",
        "+AND+cat:quant-ph", "+AND+cat:q-bio.*", "+AND+all:stat.*"};
    const qint64 index
        = zr::webapi::positiveSetting(searchOperationDelegate().get(), ZRSearchEngineArXiv::limitToKey, 0);
    // Zero, the default, and any number past the end mean no limit; the null text adds nothing
    // when appended.
    if (index < 1 || index > static_cast<qint64>(std::size(clauses)))
        return QString();
    return QString::fromLatin1(clauses[index - 1]);
}

QString ZRSearchEngineOperationArXiv::encodedQuery()
{
    // Emptied before the terms are walked, because searchTermForTerm only appends. Otherwise a
    // second call, for instance for another page, would send each identifier twice.
    setIdList({});
    QString text = encodedQueryForTerm(parsedQuery());
    // Only a null text counts as failure. An empty one goes on, since a term moved to the
    // identifier list leaves an empty text behind.
    if (text.isNull()) {
        ZRLogError(QStringLiteral("Could not create encoded query:%1").arg(query()));
        return QString();
    }
    text += selectedDatabaseLimit();
    QString escaped = zr::webQueryString(text);
    if (escaped.isNull()) {
        ZRLogError(QStringLiteral("Could not create safe URL for query:%1").arg(text));
        return QString();
    }
    // Read only now, after the walk over the terms has filled the list.
    const QStringList identifiers = idList();
    if (!identifiers.isEmpty()) {
        // Each identifier is one escaped value: one typed with "&" or "#"
        // cannot add parameters of its own.
        QStringList values;
        for (const QString& identifier : identifiers)
            values.append(zr::webapi::queryValue(identifier));
        // The commas are added after the values were escaped, so they remain separators: two
        // identifiers give "&id_list=2101.00001,2101.00002".
        escaped += QStringLiteral("&id_list=") + values.join(QLatin1Char(','));
    }
    escaped = escaped.trimmed();
    // From here on query() gives the encoded text, which is also what the later log messages of
    // fetchInfoForQuery show.
    setQuery(escaped);
    ZRLogInfo(QStringLiteral("Query: %1").arg(escaped));
    return escaped;
}

// Most results are arXiv prefixes used as they stand, but "doi" and "tiab" are markers that
// searchTermForTerm resolves, and it singles out "id" for prefixed identifiers. A missing term
// counts as one without a field code.
QString ZRSearchEngineOperationArXiv::fieldCodeForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    const QString code = term ? term->fieldCode().toUpper() : QString();
    if (code.isEmpty() || code == QLatin1String("ALL") || code == QLatin1String("TW"))
        return QStringLiteral("all");
    static const QHash<QString, QString> prefixes = {
        {QStringLiteral("TI"), QStringLiteral("ti")},
        {QStringLiteral("AB"), QStringLiteral("abs")},
        {QStringLiteral("TIAB"), QStringLiteral("tiab")},
        {QStringLiteral("AU"), QStringLiteral("au")},
        {QStringLiteral("SO"), QStringLiteral("jr")},
        {QStringLiteral("TA"), QStringLiteral("jr")},
        {QStringLiteral("SC"), QStringLiteral("cat")},
        {QStringLiteral("RN"), QStringLiteral("rn")},
        {QStringLiteral("CO"), QStringLiteral("co")},
        {QStringLiteral("DOI"), QStringLiteral("doi")},
        {QStringLiteral("ID"), QStringLiteral("id")},
    };
    if (const auto found = prefixes.constFind(code); found != prefixes.constEnd())
        return found.value();
    // First, last and corporate authors cannot be told apart in the request, so the term is
    // widened to all authors and the user is warned.
    if (code == QLatin1String("1AU") || code == QLatin1String("LAU") || code == QLatin1String("CORP")) {
        registerAuthorWarningForFieldCode(term);
        return QStringLiteral("au");
    }
    // An unknown field widens the search to all fields with a warning, instead of failing the
    // whole query.
    registerWarningForFieldCode(term);
    return QStringLiteral("all");
}

QString ZRSearchEngineOperationArXiv::operatorStringForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    // arXiv writes negation as the single operator ANDNOT. The spaces belong to the operator,
    // which would otherwise run into the terms beside it.
    if (term && term->operatorType() == ZRQueryTermOperatorTypeNOT)
        return QStringLiteral(" ANDNOT ");
    return ZRSearchEnginePluginOperation::operatorStringForTerm(term);
}

// Builds the "surname_given" form. For "Smith JD" the surname is "Smith", and the initials "JD"
// are spaced out before they are joined to it with an underscore.
QString ZRSearchEngineOperationArXiv::authorTermForString(const QString& text)
{
    if (text.startsWith(QLatin1Char('"')))
        return text;
    QVariantMap name = zr::parsedName(text);
    // "Smith JD": a surname followed by its initials, as catalogues write
    // names, reads as a direct name with "JD" for its last name.
    const QStringList words = text.simplified().split(QLatin1Char(' '));
    // The first word must not look like initials itself: in "LI JD" both words do, so the order is
    // unclear and the parser's reading stands.
    if (words.size() == 2 && arxivLooksLikeInitials(words.at(1)) && !arxivLooksLikeInitials(words.at(0)))
        name = QVariantMap{{ZRLastNameKey, words.at(0)}, {ZRFirstNameKey, words.at(1)}};
    QStringList family;
    // A particle that belongs to the surname comes before it, so both parts are searched as one
    // family name.
    for (const QString& key : {ZRNonDroppingParticleKey, ZRLastNameKey})
        if (const QString part = name.value(key).toString(); !part.isEmpty())
            family.append(part);
    QStringList given;
    for (const QString& key : {ZRFirstNameKey, ZRMiddleNamesKey})
        if (const QString part = name.value(key).toString(); !part.isEmpty())
            given.append(part);
    const QString surname = zr::canonicalStringValueLowerCase(family.join(QLatin1Char(' ')), false);
    QString givenNames = zr::canonicalStringValueLowerCase(given.join(QLatin1Char(' ')), false);
    // Tested on the cleaned text, and only upper-case text counts as initials, so the cleaning
    // above must not lower the case.
    if (arxivLooksLikeInitials(givenNames))
        givenNames = zr::spacedString(givenNames);
    // A surname alone is sent without the underscore, which would announce a given name that is
    // not there.
    return givenNames.isEmpty() ? surname : QStringLiteral("%1_%2").arg(surname, givenNames);
}

// Gives "prefix:value" for one term, or an empty text when the term is an identifier that travels
// in the list instead.
QString ZRSearchEngineOperationArXiv::searchTermForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    if (!term)
        return QString();
    QString value = zr::webapi::leafText(term);
    QString prefix = fieldCodeForTerm(term);
    if (prefix == QLatin1String("id")) {
        static const QString marker = QStringLiteral("arxiv:");
        // A quoted identifier is the same identifier.
        QString bare = value;
        if (bare.size() >= 2 && bare.startsWith(QLatin1Char('"')) && bare.endsWith(QLatin1Char('"')))
            bare = bare.mid(1, bare.size() - 2);
        // Only a value with the marker moves to the list: "arxiv:2101.00001" is stored as
        // "2101.00001". An identifier without it stays in the search text as an "id:" term.
        if (bare.startsWith(marker, Qt::CaseInsensitive)) {
            // idList returns a copy, so the extended list has to be written back.
            QStringList identifiers = idList();
            identifiers.append(bare.mid(marker.size()));
            setIdList(identifiers);
            // Deliberately empty rather than null, because encodedQuery takes a null text for a
            // failure.
            return QStringLiteral("");
        }
    }
    if (prefix == QLatin1String("doi")) {
        registerWarning(arxivText("No support for DOI search."));
        prefix = QStringLiteral("all");
    } else if (prefix == QLatin1String("tiab")) {
        // No single prefix covers both fields, so the value is searched in each: "quark" gives
        // (ti:quark OR abs:quark). The parentheses keep the OR together when further terms are
        // joined to it.
        const QString canonical = zr::canonicalStringValue(value);
        return QStringLiteral("(ti:%1 OR abs:%1)").arg(canonical);
    } else if (prefix == QLatin1String("au")) {
        value = authorTermForString(value);
    } else if (!value.startsWith(QLatin1Char('"'))) {
        value = zr::canonicalStringValue(value);
    }
    // Without quotation marks the prefix would apply to the first word only. This also covers
    // author terms whose spaced initials contain a blank.
    if (!value.startsWith(QLatin1Char('"')) && value.contains(QLatin1Char(' ')))
        value = zr::quotedString(value);
    return QStringLiteral("%1:%2").arg(prefix, value);
}

// Encodes, fetches and notes the total. Failures set an error and return an invalid value, which
// parseResultRecords ignores.
QVariant ZRSearchEngineOperationArXiv::fetchInfoForQuery()
{
    const QString search = encodedQuery();
    if (search.isNull()) {
        ZRLogError(QStringLiteral("Could not create search query:%1 (%2)").arg(query(), baseURL()));
        setError(ZRError::errorWithSender(className(), 1002, arxivText("Could not create query.")));
        return {};
    }
    const QString base = baseURL();
    // All three values go into one arg call, which replaces the placeholders in a single pass.
    // With chained calls, an escape such as "%20" inside the encoded query would be taken for a
    // placeholder.
    const QString address = base.arg(search, QString::number(offset()), QString::number(defaultPageSize()));
    // Strict mode rejects a malformed address instead of quietly repairing it into a different
    // request.
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        ZRLogError(QStringLiteral("Could not create URL for query:%1 (%2)").arg(query(), address));
        setError(zr::webapi::urlNotCreatedError(className()));
        return {};
    }
    const zr::webapi::XMLAnswer answer = zr::webapi::fetchXMLAnswer(url, {}, true);
    // Checked before the outcome, so a search the user has stopped does not report the service as
    // unavailable.
    if (isCancelled())
        return {};
    if (answer.outcome != zr::webapi::XMLAnswer::Outcome::Document) {
        setError(zr::webapi::serviceUnavailableError(className()));
        return {};
    }
    const QList<ZRXMLNode> feeds = answer.document.rootElement().nodesForXPath(QStringLiteral("/feed[1]"));
    if (!feeds.isEmpty()) {
        const QList<ZRXMLElement> children = zr::webapi::childElementsOf(feeds.first());
        // The total is taken by position, from the fifth child element of the feed, not by name. A
        // feed with fewer children leaves the total as it was.
        if (children.size() > 4)
            setTotalResultCount(zr::webapi::clampedTotal(children.at(4).stringValue()));
    }
    return QVariant::fromValue(answer.document);
}

// The page size is capped at the largest qsizetype before the conversion, so a huge setting cannot
// turn into a negative limit.
void ZRSearchEngineOperationArXiv::parseResultRecords(const QVariant& records)
{
    if (!records.canConvert<ZRXMLDocument>())
        return;
    const ZRXMLDocument document = records.value<ZRXMLDocument>();
    if (document.isNull())
        return;
    // A service answering more entries than asked for adds no more than a page.
    zr::webapi::appendParsedRecords(*this, document.rootElement().nodesForXPath(QStringLiteral("//entry")),
        static_cast<qsizetype>(std::min<quint64>(defaultPageSize(), std::numeric_limits<qsizetype>::max())));
}

std::shared_ptr<ZRPublication> ZRSearchEngineOperationArXiv::parseResultRecord(const QVariant& value)
{
    // Passes on the same quality, 90, that setupPlugin gives the engine.
    return zr::webapi::readResultRecord(*this, value, 90, &ZRSearchEngineOperationArXiv::readEntry);
}

// Handles the child elements in document order and leaves a field untouched when its element is
// absent or unusable. The collected authors and keywords are stored only after the loop.
std::shared_ptr<ZRPublication> ZRSearchEngineOperationArXiv::readEntry(const ZRXMLElement& entry, qint64 quality)
{
    auto publication = zr::webapi::newResultRecord(quality);
    ZRPublication& p = *publication;
    // Read once per entry: the configuration is looked up afresh each time.
    const ArXivWebHost host = arxivWebHost();
    p.setType(400);
    p.setSubtype(415);
    QVariantList authors;
    QVariantList keywords;
    // The flags tell "no such element" from "elements without usable content": an entry whose
    // author elements yield nothing gets an empty list, one without author elements keeps its
    // field untouched.
    bool sawAuthor = false;
    bool sawKeyword = false;
    for (const ZRXMLElement& child : zr::webapi::childElementsOf(entry)) {
        const QString element = child.name();
        if (element == QLatin1String("title")) {
            const QString html = zr::htmlStringByDeTeXifyingString(arxivCleanedText(child.stringValue()));
            if (!html.isEmpty())
                p.setAttributedTitle(ZRMutableStyledString::styledStringFromHTML(html));
        } else if (element == QLatin1String("id")) {
            const QString address = child.stringValue().trimmed();
            if (address.isEmpty())
                continue;
            // The map is fetched, extended and set again, so addresses already in it are kept.
            QVariantMap urls = p.tempURLDict();
            urls.insert(ZRRepositoryIDSourceARXIV, address);
            urls.insert(ZRExternalURLSourceAbstract, address);
            const QString identifier = arxivIdentifierOfAbstractPage(address, host.authority);
            // The slash is exempt from the escaping because older identifiers contain one:
            // "hep-th/9901001" has to remain two path segments.
            if (!identifier.isEmpty())
                urls.insert(ZRExternalURLSourceDownload,
                    host.home + QStringLiteral("pdf/") + QString::fromLatin1(QUrl::toPercentEncoding(identifier, "/")));
            p.setTempURLDict(urls);
            QVariantMap repositories = p.tempRepositoryDict();
            // Without a recognised abstract page a random identifier is used, so that such entries
            // do not all share one empty identifier.
            repositories.insert(ZRRepositoryIDSourceARXIV,
                identifier.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() : identifier);
            p.setTempRepositoryDict(repositories);
        } else if (element == QLatin1String("published")) {
            const QDateTime date = zr::iso8601Date(child.stringValue().trimmed());
            // The day is that of the local time zone, so a paper published shortly before midnight
            // UTC can carry the next day's date further east.
            if (date.isValid())
                p.setComposedPublicationDate(ZRComposedDate::composedDateWithDateInCurrentTimeZone(date));
        } else if (element == QLatin1String("summary")) {
            // Replaces the summary, while the journal reference below is appended to it; that
            // paragraph therefore relies on the summary coming first in the entry.
            p.setSummary(zr::stringByDeTeXifyingString(arxivCleanedText(child.stringValue())).trimmed());
        } else if (element == QLatin1String("author")) {
            sawAuthor = true;
            arxivReadAuthor(p, child, authors);
        } else if (element == QLatin1String("category")) {
            if (const auto term = child.stringValueForAttributeName(QStringLiteral("term"))) {
                sawKeyword = true;
                keywords.append(ZRKeyword::tempKeywordDictionaryWithName(*term, 0));
            }
        } else if (element == QLatin1String("arxiv:primary_category")) {
            // The primary category is kept as the volume; the category elements above become
            // keywords.
            if (const auto term = child.stringValueForAttributeName(QStringLiteral("term")))
                p.setVolume(*term);
        } else if (element == QLatin1String("arxiv:comment")) {
            // Existing notes are kept and each comment follows as a paragraph of its own.
            QString notes = p.notes();
            arxivAppendParagraph(notes, child.stringValue());
            p.setNotes(notes);
        } else if (element == QLatin1String("arxiv:journal_ref")) {
            QString summary = p.summary();
            arxivAppendParagraph(summary, QStringLiteral("Published in: %1").arg(child.stringValue()));
            p.setSummary(summary);
        } else if (element == QLatin1String("arxiv:doi")) {
            const QString doi = zr::doiValue(child.stringValue());
            if (!doi.isEmpty())
                p.setDoi(doi);
        }
    }
    if (sawAuthor)
        p.setTempAuthorArray(authors);
    if (sawKeyword)
        p.setTempKeywordArray(keywords);
    // The container describes the repository itself, so it is alike for all entries read under the
    // same host setting; a journal reference goes to the summary and does not change it.
    QVariantMap container = p.tempBundleDict();
    container.insert(QStringLiteral("title"), host.authority);
    container.insert(QStringLiteral("abbreviation"), QStringLiteral("arXiv"));
    container.insert(QStringLiteral("publisher"), QStringLiteral("Cornell University Library"));
    container.insert(QStringLiteral("summary"),
        QStringLiteral("Open access to e-prints in Physics, Mathematics, Computer Science, Quantitative Biology, "
                       "Quantitative Finance and Statistics"));
    container.insert(QStringLiteral("url"), host.home);
    p.setTempBundleDict(container);
    return publication;
}

// The copy is made while the lock is held, so the caller can go through it without locking.
QStringList ZRSearchEngineOperationArXiv::idList() const
{
    std::lock_guard lock(m_idMutex);
    return m_idList;
}

// Replaces the list as a whole under the lock, so a concurrent reader gets either the old list or
// the new one.
void ZRSearchEngineOperationArXiv::setIdList(const QStringList& identifiers)
{
    std::lock_guard lock(m_idMutex);
    m_idList = identifiers;
}
