/*
 * Turns a parsed query into one search address in the service's "find" syntax, fetches the page
 * behind it and makes a temporary publication of each BibTeX entry found there. fetchInfoForQuery
 * drives the request: searchURL calls encodedQuery, the term methods supply the clauses, and the
 * tidied page comes back in a variant. parseResultRecords then passes that variant to the page
 * helper, which hands the entries to parseResultRecord. The CERN operation inherits this path and
 * changes the host and the last correction of a record. The translated clauses are kept under a
 * mutex, so they can be read while a search runs.
 */
#include "ZRFoundation/search/pages/ZRSearchEngineInspire.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/files/web/ZRWebServiceConfiguration.h"
#include "ZRFoundation/foundation/Conversions.h"
#include "ZRFoundation/foundation/RegexParsing.h"
#include "ZRFoundation/foundation/WebText.h"
#include "ZRFoundation/foundation/ZRMutableStyledString.h"
#include "ZRFoundation/import/bibtexentries/ZRBibTeXRecordParsing.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/search/pages/ZRPageEngineSupport.h"
#include "ZRFoundation/search/query/ZRQueryTerm.h"
#include "ZRFoundation/search/query/ZRQueryTermFieldCodes.h"
#include "ZRFoundation/search/webapi/ZRWebAPIEngineSupport.h"
#include "platform/core/ZRLog.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QUrl>

namespace {

// Public hosts, used where the configuration names no other; the arXiv one serves the links that
// the CERN correction builds.
const QString inspireDefaultHost = QStringLiteral("inspirehep.net");
const QString cdsDefaultHost = QStringLiteral("cds.cern.ch");
const QString inspireArXivDefaultHost = QStringLiteral("arxiv.org");

// Messages are looked up under the INSPIRE operation's context, also when the CERN operation
// registers them.
QString inspireText(const char* text)
{
    return QCoreApplication::translate("ZRSearchEngineOperationInspire", text);
}

// The comparison is exact, so callers pass a code already in upper case.
bool inspireCodeIn(const QString& code, std::initializer_list<const char*> codes)
{
    for (const char* one : codes)
        if (code == QLatin1String(one))
            return true;
    return false;
}

// An address on a configured host with the path given as text: whatever the
// path holds stays inside the path.
QString inspireAddressWithPath(const QString& hostKey, const QString& defaultHost, const QString& path,
    const QString& query = QString())
{
    QUrl url(zr::pages::serviceAddress(hostKey, defaultHost, QString()));
    // In decoded mode a "?", "#" or "%" is taken literally and escaped on output: "12?x" ends as
    // "12%3Fx" and cannot start a query. Appending to url.path() keeps a path that the configured
    // host may bring along.
    url.setPath(url.path() + path, QUrl::DecodedMode);
    if (!query.isEmpty())
        url.setQuery(query);
    return url.toString(QUrl::FullyEncoded);
}

} // namespace

// --- INSPIRE engine

QString ZRSearchEngineInspire::className() const
{
    return QStringLiteral("ZRSearchEngineInspire");
}

QString ZRSearchEngineInspire::name() const
{
    return QStringLiteral("Inspire");
}

QString ZRSearchEngineInspire::pluginOperationClass() const
{
    return QStringLiteral("ZRSearchEngineOperationInspire");
}

void ZRSearchEngineInspire::setupPlugin()
{
    ZRSearchEnginePlugin::setupPlugin();
    setAbbreviation(QCoreApplication::translate("ZRSearchEngineInspire", "INSPR"));
    setIdentifier(ZRRepositoryIDSourceINSPIRE);
    setWebsite(zr::pages::serviceAddress(zr::pages::inspireHostKey, inspireDefaultHost, QStringLiteral("/")));
    setQuality(75);
}

void ZRSearchEngineInspire::registerPrefs()
{
    ZRSearchEnginePlugin::registerPrefs();
    // A batch size the user has stored may stay, because searchURL sends the page size with the
    // request as "rg".
    zr::pages::registerSettings(*this, QStringLiteral("30"), false);
}

void ZRSearchEngineInspire::restoreConfiguration()
{
    zr::pages::restoreSettings(*this);
}

void ZRSearchEngineInspire::saveConfiguration()
{
    zr::pages::saveSettings(*this);
}

std::shared_ptr<ZRSearchEnginePluginOperation> ZRSearchEngineInspire::newSearchOperation(
    const QString& query, const QVariantMap& settings, const std::weak_ptr<ZROperationObserver>& observer)
{
    return std::make_shared<ZRSearchEngineOperationInspire>(query, settings, operationDelegate(), observer);
}

// --- CERN engine

QString ZRSearchEngineCDS::className() const
{
    return QStringLiteral("ZRSearchEngineCDS");
}

QString ZRSearchEngineCDS::name() const
{
    return QStringLiteral("CERN DS");
}

QString ZRSearchEngineCDS::dialogName() const
{
    return QStringLiteral("CERN Document Server");
}

QString ZRSearchEngineCDS::pluginOperationClass() const
{
    return QStringLiteral("ZRSearchEngineOperationCDS");
}

// Calls the plugin base directly and skips the INSPIRE setup, so whatever that one sets must be
// set here again. The settings methods are inherited, and with them the default batch size of 30.
void ZRSearchEngineCDS::setupPlugin()
{
    ZRSearchEnginePlugin::setupPlugin();
    setAbbreviation(QCoreApplication::translate("ZRSearchEngineCDS", "CERN"));
    setIdentifier(ZRRepositoryIDSourceCDS);
    setWebsite(zr::pages::serviceAddress(zr::pages::cdsHostKey, cdsDefaultHost, QStringLiteral("/")));
    setQuality(75);
}

// Without this override the inherited method would create an INSPIRE operation, which asks the
// other host.
std::shared_ptr<ZRSearchEnginePluginOperation> ZRSearchEngineCDS::newSearchOperation(
    const QString& query, const QVariantMap& settings, const std::weak_ptr<ZROperationObserver>& observer)
{
    return std::make_shared<ZRSearchEngineOperationCDS>(query, settings, operationDelegate(), observer);
}

// --- INSPIRE operation

ZRSearchEngineOperationInspire::ZRSearchEngineOperationInspire(const QString& query, const QVariantMap& settings,
    const std::weak_ptr<ZRSearchEngineOperationDelegate>& delegate, const std::weak_ptr<ZROperationObserver>& observer)
    : ZRSearchEnginePluginOperation(query, settings, delegate, observer)
{ }

QString ZRSearchEngineOperationInspire::className() const
{
    return QStringLiteral("ZRSearchEngineOperationInspire");
}

// With defaultHost this is what decides where a request goes; baseURL asks both virtual methods,
// so a subclass moves the whole search by overriding them.
QString ZRSearchEngineOperationInspire::hostKey() const
{
    return zr::pages::inspireHostKey;
}

QString ZRSearchEngineOperationInspire::defaultHost() const
{
    return inspireDefaultHost;
}

// Ends in "p=", so the escaped query has to follow at once.
QString ZRSearchEngineOperationInspire::baseURL() const
{
    return zr::pages::serviceAddress(hostKey(), defaultHost(), QStringLiteral("/search?ln=en&p="));
}

// The offset counts from 0 and "jrec" from 1: offset 30 with a page size of 30 asks for
// "jrec=31&rg=30". Building the address also renews what findQuery answers, since encodedQuery
// runs here.
QString ZRSearchEngineOperationInspire::searchURL()
{
    // Put together piece by piece, the query escaped: nothing of it, nor of
    // the proxy template, reaches a formatter.
    const QString address = baseURL() + encodedQuery() + QStringLiteral("&action_search=Search&sf=&so=a&rm=&jrec=")
        + QString::number(offset() + 1) + QStringLiteral("&rg=") + QString::number(defaultPageSize())
        + QStringLiteral("&sc=0&of=hx");
    // The local holds the delegate for as long as the raw pointer is in use.
    const auto delegate = searchOperationDelegate();
    return zr::webapi::proxiedAddress(address, zr::pages::usesProxy(delegate.get()));
}

quint64 ZRSearchEngineOperationInspire::defaultPageSize() const
{
    const auto delegate = searchOperationDelegate();
    return static_cast<quint64>(zr::webapi::positiveSetting(delegate.get(), zr::pages::batchSizeKey, 30));
}

QString ZRSearchEngineOperationInspire::encodedQuery()
{
    // Translated before the lock is taken, so the mutex covers just the assignment and not the
    // walk through the terms, which may register warnings.
    const QString clauses = encodedQueryForTerm(parsedQuery());
    {
        std::lock_guard lock(m_findMutex);
        m_findQuery = clauses;
    }
    // Escaped as a whole after joining: the blanks, bars and brackets of the syntax need it as
    // much as the user's words.
    return zr::webQueryString(QStringLiteral("find ") + clauses);
}

// Answers a copy made under the lock, and an empty string until encodedQuery has run once.
QString ZRSearchEngineOperationInspire::findQuery() const
{
    std::lock_guard lock(m_findMutex);
    return m_findQuery;
}

// The operators carry a blank on both sides because they stand between two clauses. A missing term
// counts as AND.
QString ZRSearchEngineOperationInspire::operatorStringForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    switch (term ? term->operatorType() : ZRQueryTermOperatorTypeAND) {
    case ZRQueryTermOperatorTypeNOT:
        return QStringLiteral(" not ");
    case ZRQueryTermOperatorTypeOR:
        return QStringLiteral(" | ");
    default:
        return QStringLiteral(" and ");
    }
}

// An index name ends in a blank because the search text is appended directly; an empty result
// searches without an index. searchTermForTerm compares with "date " and "id ", blank included, so
// those two must change in both places.
QString ZRSearchEngineOperationInspire::fieldCodeForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    const QString code = term ? term->fieldCode().toUpper() : QString();
    if (code.isEmpty() || code == QLatin1String("ALL"))
        return QString();
    if (code == QLatin1String("TI"))
        return QStringLiteral("title ");
    if (inspireCodeIn(code, {"AB", "TIAB", "KW"}))
        return QStringLiteral("fulltext ");
    if (code == QLatin1String("AU"))
        return QStringLiteral("a ");
    if (inspireCodeIn(code, {"SO", "TA"}))
        return QStringLiteral("j ");
    if (inspireCodeIn(code, {"DP", "YR", "CY"}))
        return QStringLiteral("date ");
    // First, last and corporate authors have no index of their own here: the search widens to any
    // author and the user is warned.
    if (inspireCodeIn(code, {"1AU", "LAU", "CORP"})) {
        registerAuthorWarningForFieldCode(term);
        return QStringLiteral("a ");
    }
    if (code == QLatin1String("ID"))
        return QStringLiteral("id ");
    // The warning does not drop the clause: the DOI is still sent, as a bare word without an
    // index.
    if (code == QLatin1String("DOI")) {
        registerWarning(inspireText("No support for DOI search."));
        return QString();
    }
    // An unknown code widens the search to no index at all, with a warning, instead of failing it.
    registerWarningForFieldCode(term);
    return QString();
}

QString ZRSearchEngineOperationInspire::searchTermForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    if (!term)
        return QString();
    const QString text = leftOperandText(term);
    const QString index = fieldCodeForTerm(term);
    if (index == QLatin1String("date ")) {
        // The bounds are exclusive, so each is moved out by one year: 2001 to 2005 is location
        // 2001 and length 4, and gives "(date > 2000 and date < 2006)". A range of length 0 or a
        // text without a readable year goes on as typed behind "date ".
        const zr::YearRange range = zr::yearRangeValue(text);
        if (range.location >= 0 && range.length != 0)
            return QStringLiteral("(date > %1 and date < %2)")
                .arg(range.location - 1)
                .arg(range.location + range.length + 1);
        return index + text;
    }
    // Here "id " is just a marker and does not enter the clause. An arXiv identifier becomes an
    // "eprint arxiv:" search, and other text goes out as typed without an index.
    if (index == QLatin1String("id ")) {
        const QString arXiv = zr::arXivValue(text);
        return arXiv.isEmpty() ? text : QStringLiteral("eprint arxiv:") + arXiv;
    }
    // Identifiers (a DOI among them) travel as typed; words in canonical form.
    return index + (term->shouldCanonicalizeSearchTerm() ? zr::canonicalStringValue(text) : text);
}

// Reads the raw page text, markup included, before any tidying. No count and a count of 0 mean
// different things to fetchInfoForQuery: 0 ends the search, while none lets the page be read all
// the same.
std::optional<qint64> ZRSearchEngineOperationInspire::statedCount(const QString& page)
{
    // Digits and commas only: a line with other bold text before the count
    // must not give markup in its place.
    static const QRegularExpression count(QStringLiteral("<strong>([\\d,]+)<\\/strong> records found"));
    const QRegularExpressionMatch match = count.match(page);
    if (!match.hasMatch())
        return std::nullopt;
    return zr::pages::pageCount(match.captured(1));
}

// An empty variant does not by itself mean failure: a stated count of 0 and a cancellation return
// one without setting an error, the other early returns set one first.
QVariant ZRSearchEngineOperationInspire::fetchInfoForQuery()
{
    const QString text = searchURL();
    ZRLogInfo(QStringLiteral("Query: %1").arg(text));
    const std::optional<QUrl> url = zr::pages::requestURL(text);
    if (!url) {
        // findQuery answers the clauses that searchURL has just made, so logging them needs no
        // second translation.
        ZRLogError(QStringLiteral("Could not create URL for query:%1 (%2)").arg(query(), findQuery()));
        setError(zr::webapi::urlNotCreatedError(className()));
        return {};
    }
    const std::optional<QByteArray> data = zr::pages::fetchPage(*url);
    if (!data) {
        setError(zr::webapi::serviceUnavailableError(className()));
        return {};
    }
    const QString page = QString::fromUtf8(*data);
    // The total is set before the page is parsed, so it is known even if tidying fails. A page
    // that states no count leaves the total untouched.
    if (const std::optional<qint64> count = statedCount(page)) {
        setTotalResultCount(*count);
        if (*count == 0)
            return {};
    }
    ZRError parseError;
    const ZRXMLDocument document = ZRXMLDocument::fromString(page, ZRXMLDocument::Tidy, &parseError);
    // A page that cannot be made into a document is reported like an unreachable service; the
    // parser's own message goes to the log alone.
    if (document.isNull() || document.rootElement().isNull()) {
        ZRLogError(QStringLiteral("%1: the page is no document: %2").arg(className(), parseError.localizedDescription()));
        setError(zr::webapi::serviceUnavailableError(className()));
        return {};
    }
    // Fetching and tidying take time, so a cancellation is looked for again before the page is
    // handed on.
    if (isCancelled())
        return {};
    return QVariant::fromValue(document);
}

void ZRSearchEngineOperationInspire::parseResultRecords(const QVariant& records)
{
    zr::pages::appendBibTeXRecords(*this, records);
}

// Fills a new publication from the entry, files it under an identifier, then applies the
// correction and finishes it. The order matters: the correction of a subclass reads the parsed
// fields and may change the identifiers stored just before.
std::shared_ptr<ZRPublication> ZRSearchEngineOperationInspire::parseResultRecord(const QVariant& record)
{
    const QVariantMap entry = record.toMap();
    // A variant that holds no map gives an empty one, so a wrong type ends here as well.
    if (entry.isEmpty() || isCancelled())
        return nullptr;
    const auto delegate = searchOperationDelegate();
    const QString source = delegate ? delegate->identifier() : QString();
    auto publication = ZRPublicationsController::newTemporaryPublication();
    publication->setQuality(delegate ? delegate->quality() : 75);
    // Emptied before parsing, so the arXiv identifier looked up below can only come from this
    // entry.
    publication->setTempRepositoryDict({});
    ZRBibTeXRecordParsing::parseBibTeXRecord(entry, publication);
    // Has to follow the parse, which is what brings the entry's addresses in.
    zr::pages::dropUnsafeBibTeXAddresses(*publication);

    // The first identifier present wins: arXiv, then DOI, then cite key. An entry with none of
    // them gets a random one, which differs from search to search.
    QString identifier = publication->tempRepositoryDict().value(ZRRepositoryIDSourceARXIV).toString();
    if (identifier.isEmpty())
        identifier = publication->doi();
    if (identifier.isEmpty())
        identifier = publication->citekey();
    if (identifier.isEmpty())
        identifier = zr::pages::randomIdentifier();
    zr::webapi::insertTempRepositoryID(*publication, source, identifier);

    postProcessPublication(publication, entry);
    // The callback lets the finishing step notice a cancellation that comes after the check at the
    // top.
    return zr::webapi::finishedResultRecord(publication, [this] { return isCancelled(); });
}

void ZRSearchEngineOperationInspire::postProcessPublication(
    const std::shared_ptr<ZRPublication>& publication, const QVariantMap& record)
{
    static_cast<void>(publication);
    static_cast<void>(record);
}

// --- CERN operation

QString ZRSearchEngineOperationCDS::className() const
{
    return QStringLiteral("ZRSearchEngineOperationCDS");
}

QString ZRSearchEngineOperationCDS::hostKey() const
{
    return zr::pages::cdsHostKey;
}

QString ZRSearchEngineOperationCDS::defaultHost() const
{
    return cdsDefaultHost;
}

// Sorts out what the server puts into the number and title fields: report numbers, arXiv preprints
// and a trailing OAI identifier. The three are checked independently, so one record can go through
// several of them.
void ZRSearchEngineOperationCDS::postProcessPublication(
    const std::shared_ptr<ZRPublication>& publication, const QVariantMap& record)
{
    static_cast<void>(record);
    if (!publication)
        return;
    // A copy, because setNumber below empties the field while its text is still needed.
    const QString number = publication->number();
    // Text before the report number is cut off: "Preprint CERN-TH-1" gives "CERN-TH-1". If an
    // "LBNL-" number is present too, the next check overwrites this one.
    if (const qsizetype at = number.indexOf(QLatin1String("CERN-")); at >= 0)
        publication->setDocument_number(number.mid(at));
    if (const qsizetype at = number.indexOf(QLatin1String("LBNL-")); at >= 0)
        publication->setDocument_number(number.mid(at));

    if (number.startsWith(QLatin1String("arXiv:"))) {
        publication->setNumber(QString());
        publication->setType(400);
        publication->setSubtype(415);
        // Six characters are the length of "arXiv:". The cut is made at a dot followed by a blank,
        // so the dot inside an identifier survives: "arXiv:1234.5678. 12 pages" gives "1234.5678".
        QString identifier = number.mid(6);
        if (const qsizetype at = identifier.indexOf(QLatin1String(". "), 0, Qt::CaseInsensitive); at >= 0)
            identifier = identifier.left(at);
        identifier = identifier.trimmed();
        const QString& arXivKey = zr::web::arxivHostKey;
        // An old-style identifier such as "hep-th/9901001" keeps its slash and simply adds a path
        // segment.
        zr::webapi::insertTempURL(*publication, ZRRepositoryIDSourceARXIV,
            inspireAddressWithPath(arXivKey, inspireArXivDefaultHost, QStringLiteral("/abs/") + identifier));
        zr::webapi::insertTempURL(*publication, ZRExternalURLSourceDownload,
            inspireAddressWithPath(arXivKey, inspireArXivDefaultHost, QStringLiteral("/pdf/") + identifier));
        QVariantMap repositories = publication->tempRepositoryDict();
        repositories.insert(ZRRepositoryIDSourceARXIV, identifier);
        // A CERN entry equal to the arXiv identifier is no record number of this server and goes;
        // a different value stays.
        if (repositories.value(ZRRepositoryIDSourceCDS).toString() == identifier)
            repositories.remove(ZRRepositoryIDSourceCDS);
        publication->setTempRepositoryDict(repositories);
        // The map is a copy, changed and then written back; keys not named here keep what the
        // entry brought.
        QVariantMap container = publication->tempBundleDict();
        container.insert(QStringLiteral("title"), zr::pages::serviceHostName(arXivKey, inspireArXivDefaultHost));
        container.insert(QStringLiteral("abbreviation"), QStringLiteral("arXiv"));
        container.insert(QStringLiteral("publisher"), QStringLiteral("Cornell University Library"));
        container.insert(QStringLiteral("summary"),
            QStringLiteral("Open access to e-prints in Physics, Mathematics, Computer Science, Quantitative Biology, "
                           "Quantitative Finance and Statistics"));
        container.insert(QStringLiteral("url"), zr::pages::serviceAddress(arXivKey, inspireArXivDefaultHost, QString()));
        publication->setTempBundleDict(container);
    }

    // Titles of the server's records may end with their OAI identifier.
    const QString title = publication->title();
    // With the public host the prefix is "oai:cds.cern.ch:". A title "On quarks.
    // oai:cds.cern.ch:123" is split into the title "On quarks" and the record number "123".
    const QString prefix = QStringLiteral("oai:") + zr::pages::serviceHostName(hostKey(), defaultHost()) + QLatin1Char(':');
    const qsizetype at = title.indexOf(prefix, 0, Qt::CaseInsensitive);
    if (at < 0)
        return;
    QString before = title.left(at).trimmed();
    // Dots and blanks are taken off both ends in turn. Each pass removes at least one character,
    // so a title made of dots alone ends empty and the loop stops.
    while (before.startsWith(QLatin1Char('.')) || before.endsWith(QLatin1Char('.'))) {
        before = before.startsWith(QLatin1Char('.')) ? before.mid(1) : before.chopped(1);
        before = before.trimmed();
    }
    ZRMutableStyledString plain;
    plain.appendString(before);
    // The title is replaced even when no record number follows the prefix; the return below skips
    // just the link and the identifier.
    publication->setAttributedTitle(plain);
    const QString recordNumber = title.mid(at + prefix.size()).trimmed();
    if (recordNumber.isEmpty())
        return;
    zr::webapi::insertTempURL(*publication, ZRRepositoryIDSourceCDS,
        inspireAddressWithPath(hostKey(), defaultHost(), QStringLiteral("/record/") + recordNumber, QStringLiteral("ln=en")));
    // Stored after the arXiv branch, so the removal there cannot take this number away.
    zr::webapi::insertTempRepositoryID(*publication, ZRRepositoryIDSourceCDS, recordNumber);
}
