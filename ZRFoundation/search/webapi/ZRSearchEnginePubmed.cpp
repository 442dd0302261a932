/*
 * Searches PubMed through the NCBI E-utilities in two stages: one esearch request counts the hits
 * and leaves the result set on the server's history, then efetch requests read it page by page.
 * The plugin keeps the batch size and link-out preferences and creates the operations, which read
 * them back through their delegate. The query key and web environment that name the history set
 * must be known before a page is fetched. They are guarded by a mutex and also stored in the
 * settings, so a later batch can go straight to efetch.
 */
#include "ZRFoundation/search/webapi/ZRSearchEnginePubmed.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/files/web/ZRWebServiceConfiguration.h"
#include "ZRFoundation/foundation/Conversions.h"
#include "ZRFoundation/foundation/LanguageSupport.h"
#include "ZRFoundation/foundation/RegexParsing.h"
#include "ZRFoundation/search/query/ZRQueryTerm.h"
#include "ZRFoundation/search/webapi/ZRWebAPIEngineSupport.h"
#include "platform/core/ZRLog.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSet>

namespace {

// Shared by the plugin, which registers, restores and saves the preference, and the operation,
// which reads it through its delegate.
const QString pubmedBatchSizeKey = QStringLiteral("batch_size");

// The translation context is the operation's class name, so translations have to be filed under
// that name.
QString pubmedText(const char* text)
{
    return QCoreApplication::translate("ZRSearchEngineOperationPubmed", text);
}

QString pubmedUnquoted(const QString& text)
{
    QString value = text.trimmed();
    // The length test keeps a lone quotation mark from counting as both the opening and the
    // closing one. One outer pair is removed: "lung cancer" in quotes loses them, while a single
    // mark stays as it is.
    if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
        value = value.mid(1, value.size() - 2);
    return value;
}

// The text a simple search term stands for, without its quotation marks. A nested term contributes
// its description, and a null one gives a null string.
QString pubmedLeafText(const std::shared_ptr<ZRQueryTerm>& term)
{
    const ZRQueryExpression expression = term->leftExpression();
    if (const auto* word = std::get_if<QString>(&expression))
        return pubmedUnquoted(*word);
    const auto& left = std::get<std::shared_ptr<ZRQueryTerm>>(expression);
    return left ? pubmedUnquoted(left->description()) : QString();
}

// Compares with ASCII digits because QChar::isDigit also accepts the digits of other scripts.
// Empty text is not a number.
bool pubmedAllDigits(const QString& text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

} // namespace

// --- Engine

QString ZRSearchEnginePubmed::className() const
{
    return QStringLiteral("ZRSearchEnginePubmed");
}

QString ZRSearchEnginePubmed::name() const
{
    return QStringLiteral("PubMed");
}

// Has to equal the className of the operation that newSearchOperation creates.
QString ZRSearchEnginePubmed::pluginOperationClass() const
{
    return QStringLiteral("ZRSearchEngineOperationPubmed");
}

void ZRSearchEnginePubmed::setupPlugin()
{
    // The base setup runs first so that the values set below are the ones that stand.
    ZRSearchEnginePlugin::setupPlugin();
    setAbbreviation(name());
    setIdentifier(ZRRepositoryIDSourcePUBMED);
    setWebsite(zr::web::configuredValue(zr::web::pubmedHostKey));
    // The same 90, like the PubMed identifier above, is what parseResultRecord uses when an
    // operation has no delegate; keep the two in step.
    setQuality(90);
}

void ZRSearchEnginePubmed::registerPrefs()
{
    ZRSearchEnginePlugin::registerPrefs();
    // Stored as text, and equal to the fallback of 30 in defaultBatchSize.
    zr::webapi::registerDefaultPreference(*this, pubmedBatchSizeKey, QStringLiteral("30"));
}

void ZRSearchEnginePubmed::restoreConfiguration()
{
    // The list must name the same keys as the one in saveConfiguration, or a setting would be
    // saved without being restored.
    zr::webapi::restoreTextSettings(*this, {pubmedBatchSizeKey, linkoutKey, otoolKey, holdingKey, ddsKey});
}

void ZRSearchEnginePubmed::saveConfiguration()
{
    zr::webapi::saveTextSettings(*this, {pubmedBatchSizeKey, linkoutKey, otoolKey, holdingKey, ddsKey});
}

ZRPubmedLinkOut ZRSearchEnginePubmed::linkOutSettings() const
{
    // The values are matched to the members by position, in the order linkout, otool, holding,
    // dds.
    return {preferenceForKey(linkoutKey), preferenceForKey(otoolKey), preferenceForKey(holdingKey),
        preferenceForKey(ddsKey)};
}

QUrl ZRSearchEnginePubmed::eUtilsURLForRelatedItemsFromDatabase(
    const QString& fromDatabase, const QString& toDatabase, const QString& identifier)
{
    using zr::webapi::queryValue;
    // The three values go into one arg call, which fills all places in a single pass. Chained
    // calls would take an escape such as "%20" in an earlier value for another place marker.
    // Strict mode turns a malformed address into an invalid URL instead of repairing it.
    return QUrl(ZRSearchEngineOperationPubmed::eUtilsBaseURL()
            + ZREUtils_eLinkBaseToFromIDURI.arg(queryValue(fromDatabase), queryValue(toDatabase), queryValue(identifier)),
        QUrl::StrictMode);
}

QUrl ZRSearchEnginePubmed::eFetchURLForPubMedItemsWithIdentifiers(const QStringList& identifiers)
{
    QStringList escaped;
    escaped.reserve(identifiers.size());
    for (const QString& identifier : identifiers)
        escaped.append(zr::webapi::queryValue(identifier));
    // Each identifier after the first brings its own parameter: "1" and "2" are inserted as
    // "1&id=2". The identifiers are escaped one by one beforehand, so the joining text itself
    // stays unescaped.
    return QUrl(ZRSearchEngineOperationPubmed::eUtilsBaseURL()
            + ZREUtils_eFetchByIDBaseURI.arg(escaped.join(QStringLiteral("&id="))),
        QUrl::StrictMode);
}

std::shared_ptr<ZRSearchEnginePluginOperation> ZRSearchEnginePubmed::newSearchOperation(
    const QString& query, const QVariantMap& settings, const std::weak_ptr<ZROperationObserver>& observer)
{
    // The operation receives the plugin's delegate, its way to the batch size and link-out
    // preferences.
    return std::make_shared<ZRSearchEngineOperationPubmed>(query, settings, operationDelegate(), observer);
}

// --- Operation

ZRSearchEngineOperationPubmed::ZRSearchEngineOperationPubmed(const QString& query, const QVariantMap& settings,
    const std::weak_ptr<ZRSearchEngineOperationDelegate>& delegate, const std::weak_ptr<ZROperationObserver>& observer)
    : ZRSearchEnginePluginOperation(query, settings, delegate, observer)
{
    // The base constructor stored the settings and the batch size without
    // this class's steps.
    takeHistoryKeys(ZRSearchEnginePluginOperation::settings());
    // Reads the preference through the delegate, which the base constructor has to have stored by
    // now.
    setBatchSize(static_cast<qint64>(defaultBatchSize()));
}

QString ZRSearchEngineOperationPubmed::className() const
{
    return QStringLiteral("ZRSearchEngineOperationPubmed");
}

// Needs no operation, so the plugin can build its related-item and fetch addresses from the same
// base as the searches.
QString ZRSearchEngineOperationPubmed::eUtilsBaseURL()
{
    return zr::webapi::serviceAddress(
        zr::web::eutilsHostKey, QStringLiteral("eutils.ncbi.nlm.nih.gov"), QStringLiteral("/entrez/eutils"));
}

QString ZRSearchEngineOperationPubmed::baseURL() const
{
    return eUtilsBaseURL();
}

// Tests for null and not for empty: a setting that was never made adds no parameter, while one
// that is set but empty adds its parameter with an empty value. With only otool set to "abc", the
// address ends in "&otool=abc".
QString ZRSearchEngineOperationPubmed::elinkURLForPMID(const QString& pmid, const ZRPubmedLinkOut& linkOut)
{
    using zr::webapi::queryValue;
    QString address = eUtilsBaseURL() + ZREUtils_eLinkBaseURI.arg(queryValue(pmid));
    if (!linkOut.linkout.isNull())
        address += QStringLiteral("&holding=") + queryValue(linkOut.linkout);
    if (!linkOut.otool.isNull())
        address += QStringLiteral("&otool=") + queryValue(linkOut.otool);
    if (!linkOut.holding.isNull())
        address += QStringLiteral("&holding=") + queryValue(linkOut.holding);
    if (!linkOut.dds.isNull())
        address += QStringLiteral("&tool=") + queryValue(linkOut.dds);
    return address;
}

QString ZRSearchEngineOperationPubmed::elinkURLForPMID(const QString& pmid) const
{
    return elinkURLForPMID(pmid, linkOutSettings());
}

QString ZRSearchEngineOperationPubmed::pmcURLForPMCID(const QString& pmcid)
{
    // An identifier "PMC123" gives the path "/pmc/articles/PMC123/".
    return zr::web::serviceAddress(zr::web::configuredValue(zr::web::ncbiHostKey),
        QStringLiteral("/pmc/articles/%1/").arg(zr::webapi::pathSegment(pmcid)));
}

QString ZRSearchEngineOperationPubmed::pubmedURLForPMID(const QString& pmid)
{
    return zr::web::serviceAddress(
        zr::web::configuredValue(zr::web::pubmedHostKey), QLatin1Char('/') + zr::webapi::pathSegment(pmid));
}

ZRPubmedLinkOut ZRSearchEngineOperationPubmed::linkOutSettings() const
{
    const auto delegate = searchOperationDelegate();
    // Without a delegate all four settings are null, and elinkURLForPMID then adds none of them.
    if (!delegate)
        return {};
    const auto setting = [&delegate](const QString& key) {
        const QVariant value = delegate->preferenceForKey(key);
        // An unset preference is returned as a null string, which keeps it distinct from one set
        // to empty text.
        return value.isValid() && !value.isNull() ? value.toString() : QString();
    };
    return {setting(ZRSearchEnginePubmed::linkoutKey), setting(ZRSearchEnginePubmed::otoolKey),
        setting(ZRSearchEnginePubmed::holdingKey), setting(ZRSearchEnginePubmed::ddsKey)};
}

// --- Query translation

quint64 ZRSearchEngineOperationPubmed::defaultBatchSize() const
{
    // The delegate's shared pointer lives until the end of the full expression, so the raw pointer
    // stays valid during the call. It is null when there is no delegate, and 30 is given as the
    // default.
    return static_cast<quint64>(zr::webapi::positiveSetting(searchOperationDelegate().get(), pubmedBatchSizeKey, 30));
}

quint64 ZRSearchEngineOperationPubmed::defaultPageSize() const
{
    // A page is as long as a batch, so a full default batch fits in one efetch request.
    return defaultBatchSize();
}

QString ZRSearchEngineOperationPubmed::encodedQuery()
{
    const QString text = encodedQueryForTerm(parsedQuery());
    // A side effect to keep in mind: the operation's query becomes the translated PubMed text. It
    // is stored unescaped, and only the returned value is escaped for the address.
    setQuery(text);
    return zr::webapi::queryValue(text);
}

QString ZRSearchEngineOperationPubmed::canonicalizedSearchTerm(const QString& text)
{
    // The canonical form drops apostrophes, which PubMed's names keep.
    static const QString placeholder = QStringLiteral("xyzyxqq");
    QString value = text;
    // The marker consists of plain lowercase letters so that it can pass through the canonical
    // form and be turned back into an apostrophe afterwards.
    value.replace(QLatin1Char('\''), placeholder);
    value = zr::canonicalStringValue(value);
    value.replace(placeholder, QStringLiteral("'"));
    return value;
}

// Maps a query field to a PubMed tag. Identifiers are judged by their value, then the table and
// the unsupported codes are tried, and a code found in neither is used as its own tag, as "TI" is.
// A missing term or code searches all fields.
QString ZRSearchEngineOperationPubmed::fieldCodeForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    if (!term)
        return QStringLiteral("ALL");
    const QString code = term->fieldCode().toUpper();
    if (code.isEmpty())
        return QStringLiteral("ALL");
    if (code == QLatin1String("ID") && term->isSimple()) {
        const QString value = pubmedLeafText(term);
        const QString doi = zr::doiValue(value);
        // The whole value has to be the DOI; text that merely contains one does not count. So
        // "10.1000/182" is tagged DOI, "31452104" PMID and "PMC123" ID.
        if (!doi.isEmpty() && doi == value)
            return QStringLiteral("DOI");
        return pubmedAllDigits(value) ? QStringLiteral("PMID") : QStringLiteral("ID");
    }
    // Several query fields share a tag: "YR" and "CY" both search the publication date, "KW" and
    // "TS" both the MeSH terms.
    static const QHash<QString, QString> tags = {
        {QStringLiteral("AB"), QStringLiteral("TIAB")},
        {QStringLiteral("SO"), QStringLiteral("TA")},
        {QStringLiteral("YR"), QStringLiteral("DP")},
        {QStringLiteral("CY"), QStringLiteral("DP")},
        {QStringLiteral("VOL"), QStringLiteral("VI")},
        {QStringLiteral("NR"), QStringLiteral("IP")},
        {QStringLiteral("KW"), QStringLiteral("MH")},
        {QStringLiteral("TS"), QStringLiteral("MH")},
        {QStringLiteral("PMID"), QStringLiteral("PMID")},
        {QStringLiteral("ACC"), QStringLiteral("PMID")},
        {QStringLiteral("LA"), QStringLiteral("Language")},
        {QStringLiteral("PB"), QStringLiteral("Publisher")},
        {QStringLiteral("GN"), QStringLiteral("Grant Number")},
        {QStringLiteral("ED"), QStringLiteral("Editor")},
        {QStringLiteral("CORP"), QStringLiteral("Corporate Author")},
        {QStringLiteral("GA"), QStringLiteral("Corporate Author")},
        {QStringLiteral("SC"), QStringLiteral("MAJR")},
        {QStringLiteral("ORG"), QStringLiteral("AD")},
    };
    if (const auto found = tags.constFind(code); found != tags.constEnd())
        return found.value();
    static const QSet<QString> unsupported = {QStringLiteral("ISBN"), QStringLiteral("PDF"), QStringLiteral("RV"),
        QStringLiteral("NT"), QStringLiteral("RT"), QStringLiteral("SUPPL"), QStringLiteral("CONF"),
        QStringLiteral("PAT"), QStringLiteral("CAS"), QStringLiteral("CODEN"), QStringLiteral("RW"),
        QStringLiteral("AV"), QStringLiteral("LOC"), QStringLiteral("SP"), QStringLiteral("OBJ"),
        QStringLiteral("POS"), QStringLiteral("BIB"), QStringLiteral("RN"), QStringLiteral("CO"),
        QStringLiteral("CAT"), QStringLiteral("PN"), QStringLiteral("AURV"), QStringLiteral("TIRV"),
        QStringLiteral("CI"), QStringLiteral("CU"), QStringLiteral("IC"), QStringLiteral("MR"), QStringLiteral("UT")};
    if (unsupported.contains(code)) {
        // The term is not dropped: the search goes on over all fields, and the warning records
        // that the requested field was not honoured.
        registerWarningForFieldCode(term);
        return QStringLiteral("ALL");
    }
    return code;
}

// One term as parenthesised PubMed syntax with its tag. A null string means that nothing
// searchable is left of it.
QString ZRSearchEngineOperationPubmed::searchTermForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    if (!term)
        return QString();
    QString value = pubmedLeafText(term);
    const QString tag = fieldCodeForTerm(term);
    if (tag == QLatin1String("DP")) {
        // PubMed writes a range with a colon, so the years 2010-2015 become "(2010:2015[DP])".
        value.replace(QLatin1Char('-'), QLatin1Char(':'));
    } else if (tag == QLatin1String("Language")) {
        value = zr::standardizedLanguage(zr::canonicalStringValue(value));
    } else if (tag == QLatin1String("ALL") || tag == QLatin1String("TI") || tag == QLatin1String("TIAB")
        || tag == QLatin1String("AB")) {
        static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
        const QStringList pieces = value.split(whiteSpace, Qt::SkipEmptyParts);
        // Title and abstract words are always searched one by one, so "gene therapy" under TI
        // becomes "(gene[TI] AND therapy[TI])". An all-fields text of up to four words stays
        // together, as in "(lung cancer[ALL])"; from the fifth word on it is split as well.
        if (tag != QLatin1String("ALL") || pieces.size() > 4) {
            QStringList words;
            for (const QString& piece : pieces) {
                if (zr::webapi::isDroppedSearchWord(piece))
                    continue;
                const QString word = canonicalizedSearchTerm(piece);
                // Single characters are left out, measured after the canonical form has been made,
                // which can shorten a word.
                if (word.size() > 1)
                    words.append(QStringLiteral("%1[%2]").arg(word, tag));
            }
            // When every word was dropped the result is null instead of an empty pair of
            // parentheses.
            return words.isEmpty() ? QString() : QLatin1Char('(') + words.join(QStringLiteral(" AND ")) + QLatin1Char(')');
        }
        value = pieces.join(QLatin1Char(' '));
    } else if (tag != QLatin1String("DOI")) {
        // A DOI skips this step and keeps its text as entered.
        value = canonicalizedSearchTerm(value);
    }
    if (value.isEmpty())
        return QString();
    return QStringLiteral("(%1[%2])").arg(value, tag);
}

// --- The run

void ZRSearchEngineOperationPubmed::performOperation()
{
    parseQuery();
    ZRLogInfo(QStringLiteral("Connecting to %1...").arg(baseURL()));
    // Keys taken over from the settings of an earlier batch make a new esearch unnecessary; if
    // either is missing, both are fetched again.
    if (querykey().isEmpty() || webenv().isEmpty())
        fetchInfoForQuery();
    if (!error().isNull() || isCancelled() || totalResultCount() == 0 || itemsToRetrieve() == 0)
        return;
    // Each pass must add at least one result or leave the loop; the number of results so far is
    // what moves the start position forward.
    while (true) {
        const quint64 before = resultCount();
        // The position counts from zero in the whole result set. With an offset of 30, no results
        // yet and a page of 30, the request covers start 30 and length 30, logged as results
        // 31-60.
        const quint64 start = offset() + before;
        // The last page is cut to what is still wanted: with 10 items left and a page size of 30,
        // only 10 are requested.
        const quint64 length = std::min(defaultPageSize(), itemsToRetrieve());
        ZRLogInfo(QStringLiteral("Fetching results %1-%2...").arg(start + 1).arg(start + length));
        fetchQueryRange({start, length});
        if (!error().isNull() || isCancelled())
            return;
        // A page that adds nothing ends the run. Otherwise the same range would be requested over
        // and over.
        if (resultCount() == before)
            return;
        // Only a page with more to follow is reported as intermediate; after the last one the run
        // simply ends.
        if (itemsToRetrieve() > 0)
            reportIntermediateResults();
        if (itemsToRetrieve() == 0)
            return;
    }
}

// Fetches and parses one answer, blocking until it is there. An empty result means either that an
// error has been set or that the operation was cancelled, in which case no error is set here.
std::optional<ZRXMLDocument> ZRSearchEngineOperationPubmed::fetchEUtilsDocument(const QString& address)
{
    const QUrl url(address, QUrl::StrictMode);
    // Strict parsing alone still accepts relative addresses and other schemes, so the host and the
    // scheme are tested too.
    if (!url.isValid() || url.host().isEmpty()
        || !(url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))) {
        ZRLogError(QStringLiteral("Could not create URL for query:%1 (%2)").arg(query(), address));
        setError(zr::webapi::urlNotCreatedError(className()));
        return std::nullopt;
    }
    const zr::webapi::XMLAnswer answer = zr::webapi::fetchXMLAnswer(url);
    // An answer that arrived but could not be parsed is reported separately; the remaining
    // failures count as the service being unavailable.
    if (answer.outcome == zr::webapi::XMLAnswer::Outcome::Unreadable) {
        setError(zr::webapi::unusableAnswerError(className(), pubmedText("Could not parse the retrieved Pubmed data.")));
        return std::nullopt;
    }
    if (answer.outcome != zr::webapi::XMLAnswer::Outcome::Document) {
        setError(zr::webapi::serviceUnavailableError(className()));
        return std::nullopt;
    }
    // The operation may have been cancelled while the request was blocking, and its answer is then
    // discarded.
    if (isCancelled())
        return std::nullopt;
    return answer.document;
}

// Runs the esearch stage and sets the total and the history keys from its answer. An invalid
// variant means there is no usable result; otherwise the document itself is returned, even for
// zero hits.
QVariant ZRSearchEngineOperationPubmed::fetchInfoForQuery()
{
    const QString address = baseURL() + ZREUtils_eSearchBaseURI.arg(encodedQuery());
    ZRLogInfo(QStringLiteral("Esearch: %1").arg(address));
    const std::optional<ZRXMLDocument> document = fetchEUtilsDocument(address);
    if (!document)
        return {};
    const ZRXMLElement root = document->rootElement();
    const auto firstText = [&root](const QString& path) -> QString {
        const QList<ZRXMLNode> found = root.nodesForXPath(path);
        return found.isEmpty() ? QString() : found.first().stringValue().trimmed();
    };
    // The path takes only a Count directly below the result element, not the counts of single
    // terms nested deeper in the answer.
    const QList<ZRXMLNode> counts = root.nodesForXPath(QStringLiteral("//eSearchResult/Count"));
    // Without a total nothing is set: the pages then fail for want of history keys.
    if (counts.isEmpty())
        return QVariant::fromValue(*document);
    setTotalResultCount(zr::webapi::clampedTotal(counts.first().stringValue()));
    // No hits: the service names no history set, and there is nothing to fetch.
    if (totalResultCount() == 0)
        return QVariant::fromValue(*document);
    const QString key = firstText(QStringLiteral("//QueryKey"));
    const QString environment = firstText(QStringLiteral("//WebEnv"));
    // With hits reported, both keys are required. The length limit matters because they are placed
    // in the address of each later efetch request and kept in the settings.
    if (key.isEmpty() || environment.isEmpty() || key.size() > maximumHistoryKeyLength
        || environment.size() > maximumHistoryKeyLength) {
        setError(zr::webapi::serviceUnavailableError(className()));
        return {};
    }
    setHistoryKeys(key, environment);
    // The next batch resumes on the same history set.
    QVariantMap runSettings = settings();
    runSettings.insert(queryKeySettingKey, key);
    runSettings.insert(webEnvSettingKey, environment);
    // Taken before the settings are stored and put back afterwards, so that storing them cannot
    // change the parsed query.
    const auto parsed = parsedQuery();
    // Calls the base version directly, since this class's own setter would only take over the keys
    // that were set just above.
    ZRSearchEnginePluginOperation::setSettings(runSettings);
    setParsedQuery(parsed);
    return QVariant::fromValue(*document);
}

// The range is a start position and a length, not a start and an end. Failures are left in the
// operation's error, which performOperation checks after each page.
void ZRSearchEngineOperationPubmed::fetchQueryRange(std::pair<quint64, quint64> range)
{
    const QString key = querykey();
    const QString environment = webenv();
    if (key.isEmpty() || environment.isEmpty()) {
        setError(zr::webapi::missingParametersError(className()));
        return;
    }
    using zr::webapi::queryValue;
    // All four values are filled in by one arg call, so percent escapes in the keys are not
    // mistaken for place markers.
    const QString address = baseURL()
        + ZREUtils_eFetchBaseURI.arg(QString::number(range.first), QString::number(range.second), queryValue(key),
            queryValue(environment));
    const std::optional<ZRXMLDocument> document = fetchEUtilsDocument(address);
    if (!document)
        return;
    // The limit is signed because -1 stands for no limit, hence the clamp before the cast.
    m_pageLimit = static_cast<qsizetype>(std::min<quint64>(range.second, std::numeric_limits<qsizetype>::max()));
    parseResultRecords(QVariant::fromValue(*document));
    // Lifts the limit again, so that a later direct call of parseResultRecords reads a whole
    // document.
    m_pageLimit = -1;
}

void ZRSearchEngineOperationPubmed::parseResultRecords(const QVariant& records)
{
    // A variant that holds no document is ignored without an error.
    if (!records.canConvert<ZRXMLDocument>())
        return;
    const QList<std::shared_ptr<ZRPublication>> parsed
        = parseResultRecordsFromEFetchResultsDocument(records.value<ZRXMLDocument>(), m_pageLimit);
    if (!parsed.isEmpty())
        appendResults(parsed);
}

QList<std::shared_ptr<ZRPublication>> ZRSearchEngineOperationPubmed::parseResultRecordsFromEFetchResultsDocument(
    const ZRXMLDocument& document, qsizetype limit)
{
    QList<std::shared_ptr<ZRPublication>> parsed;
    if (document.isNull())
        return parsed;
    for (const ZRXMLElement& record : zr::webapi::childElementsOf(document.rootElement())) {
        // A server answering more records than asked for adds no more than a page.
        if (isCancelled() || (limit >= 0 && parsed.size() >= limit))
            break;
        // A record that yields nothing is skipped and does not count towards the limit. After a
        // cancellation the publications read so far are still returned.
        if (const auto publication = parseResultRecord(QVariant::fromValue(record)))
            parsed.append(publication);
    }
    return parsed;
}

std::shared_ptr<ZRPublication> ZRSearchEngineOperationPubmed::parseResultRecord(const QVariant& value)
{
    const ZRXMLElement record = value.value<ZRXMLElement>();
    // A variant of another type converts to a default element, so this one test covers a wrong
    // value as well as a null record.
    if (record.isNull() || isCancelled())
        return nullptr;
    const auto delegate = searchOperationDelegate();
    // The plugin's quality and identifier reach the record through the delegate; the fallbacks
    // repeat the values from setupPlugin.
    const auto publication = readResultRecord(record, delegate ? delegate->quality() : 90,
        delegate ? delegate->identifier() : ZRRepositoryIDSourcePUBMED, linkOutSettings());
    // The check is handed on so that a cancellation can also be noticed while the record is being
    // finished.
    return zr::webapi::finishedResultRecord(publication, [this] { return isCancelled(); });
}

void ZRSearchEngineOperationPubmed::setSettings(const QVariantMap& settings)
{
    ZRSearchEnginePluginOperation::setSettings(settings);
    // The keys always follow the given settings: a map without them clears the stored pair, and
    // the next run starts with a new esearch.
    takeHistoryKeys(settings);
}

// Returns a copy made under the lock, so the caller can use it while another thread replaces the
// keys.
QString ZRSearchEngineOperationPubmed::querykey() const
{
    std::lock_guard lock(m_historyMutex);
    return m_querykey;
}

QString ZRSearchEngineOperationPubmed::webenv() const
{
    std::lock_guard lock(m_historyMutex);
    return m_webenv;
}

void ZRSearchEngineOperationPubmed::takeHistoryKeys(const QVariantMap& settings)
{
    // A missing entry reads as an empty string, which performOperation treats as no history set.
    setHistoryKeys(settings.value(queryKeySettingKey).toString(), settings.value(webEnvSettingKey).toString());
}

// Both keys change under one lock because a query key has meaning only within its own web
// environment.
void ZRSearchEngineOperationPubmed::setHistoryKeys(const QString& querykey, const QString& webenv)
{
    std::lock_guard lock(m_historyMutex);
    m_querykey = querykey;
    m_webenv = webenv;
}
