/*
 * Searches library catalogues over SRU: an engine keeps the preferences and makes operations, and
 * an operation turns a parsed query into CQL, fetches one page and reads its records into
 * publications. The base classes hold the whole path, and the members replace endpoints, index
 * names, XPaths or operators where a catalogue differs. fetchInfoForQuery builds the address,
 * sends it and returns the XML document; parseResultRecords takes that document and appends one
 * publication at a time. Batch size and proxy choice reach the operation through its delegate,
 * under the same keys the settings pane is saved to. Problems with a query term or a record become
 * warnings, while a failed request sets an error.
 */
#include "ZRFoundation/search/sru/ZRSearchEngineSRU.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/files/web/ZRWebServiceConfiguration.h"
#include "ZRFoundation/foundation/Conversions.h"
#include "ZRFoundation/foundation/Digests.h"
#include "ZRFoundation/foundation/StringExtensions.h"
#include "ZRFoundation/foundation/WebText.h"
#include "ZRFoundation/import/metadata/ZRMetadataParsing.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsService.h"
#include "ZRFoundation/search/query/ZRQueryTerm.h"
#include "ZRFoundation/search/query/ZRQueryTermFieldCodes.h"
#include "platform/core/ZRLog.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "platform/http/ZRHTTPClient.h"
#include "platform/xml/ZRXMLDocument.h"

#include <QCoreApplication>
#include <QHash>
#include <QRegularExpression>
#include <QUrl>
#include <QUuid>

#include <cmath>

namespace {

// Both engine and operation use these two keys: the engine stores under them, and the operation
// reads them back through its delegate.
const QString sruBatchSizeKey = QStringLiteral("batch_size");
const QString sruUseProxyKey = QStringLiteral("use_proxy");

QString sruText(const char* text)
{
    return QCoreApplication::translate("ZRSearchEngineOperationSRU", text);
}

QString sruExpressionText(const ZRQueryExpression& expression)
{
    // An expression is either a plain word or a nested term. The word is tried first, so std::get
    // below can rely on finding a term.
    if (const auto* word = std::get_if<QString>(&expression))
        return *word;
    const auto& term = std::get<std::shared_ptr<ZRQueryTerm>>(expression);
    return term ? term->description() : QString();
}

QString sruTermCode(const std::shared_ptr<ZRQueryTerm>& term)
{
    // Upper case, because the code lists below are compared exactly. A missing term gives an empty
    // code, which the base mapping treats as a search in any field.
    return term ? term->fieldCode().toUpper() : QString();
}

bool sruCodeIn(const QString& code, std::initializer_list<const char*> codes)
{
    for (const char* one : codes)
        if (code == QLatin1String(one))
            return true;
    return false;
}

// The element whose local name is the one given, among the children.
ZRXMLElement sruChildByLocalName(const ZRXMLElement& element, QStringView localName)
{
    // The prefix is ignored, since catalogues name the same namespace differently. The first match
    // wins, and a null element stands for none.
    for (const ZRXMLElement& child : element.childElements())
        if (child.localName() == localName)
            return child;
    return {};
}

// The SRU diagnostics schema names itself so in every version.
bool sruIsDiagnosticSchema(const QString& schema)
{
    return schema.contains(QLatin1String("diagnostic"), Qt::CaseInsensitive);
}

// The messages of the diagnostic elements under the node.
QStringList sruDiagnosticMessages(const ZRXMLNode& node)
{
    QStringList messages;
    const QList<ZRXMLNode> found = node.nodesForXPath(QStringLiteral(".//*[local-name()='diagnostic']"));
    for (const ZRXMLNode& diagnostic : found) {
        const ZRXMLElement element = diagnostic.toElement();
        QString message = sruChildByLocalName(element, u"message").stringValue().trimmed();
        const QString details = sruChildByLocalName(element, u"details").stringValue().trimmed();
        // The uri stands in for a missing message, and details are added in brackets or used
        // alone. "Unsupported index" with the details "dc.foo" reads "Unsupported index (dc.foo)";
        // a diagnostic with none of the three is skipped.
        if (message.isEmpty())
            message = sruChildByLocalName(element, u"uri").stringValue().trimmed();
        if (!details.isEmpty())
            message = message.isEmpty() ? details : QStringLiteral("%1 (%2)").arg(message, details);
        if (!message.isEmpty())
            messages.append(message);
    }
    return messages;
}

// The nodes the member's XPath selects. The XPaths name the SRU envelope with
// the prefix the member's catalogue writes (zs, srw, SRW); an answer that
// writes it under another one (yaz writes zs where Highwire writes srw) does
// not declare the XPath's prefix, and then each of those prefixes stands for
// the SRU namespace, whatever the answer calls it.
QList<ZRXMLNode> sruNodesForPath(const ZRXMLElement& root, const QString& path)
{
    ZRError error;
    const QList<ZRXMLNode> nodes = root.nodesForXPath(path, &error);
    // Only a failed evaluation leads to the second attempt. A valid XPath that selects nothing is
    // a real answer, such as a search without hits, and is returned as it is.
    if (error.isNull())
        return nodes;
    static const QRegularExpression envelopeName(
        QStringLiteral("(?<![\\w.:-])(?:zs|srw|SRW):([A-Za-z_][A-Za-z0-9_.-]*)"));
    QString inNamespace = path;
    inNamespace.replace(envelopeName,
        QStringLiteral("*[local-name()='\\1' and namespace-uri()='http://www.loc.gov/zing/srw/']"));
    // A path without one of the three prefixes comes out unchanged, and evaluating it again would
    // only fail in the same way.
    if (inNamespace == path)
        return nodes;
    return root.nodesForXPath(inNamespace);
}

QString sruEndpoint(const QString& key, const QString& fallback)
{
    return zr::web::configuredValueOr(key, fallback);
}

} // namespace

// --- Base engine

QString ZRSearchEngineSRU::className() const
{
    return QStringLiteral("ZRSearchEngineSRU");
}

QString ZRSearchEngineSRU::name() const
{
    return QStringLiteral("SRU");
}

QString ZRSearchEngineSRU::pluginOperationClass() const
{
    return QStringLiteral("ZRSearchEngineOperationSRU");
}

void ZRSearchEngineSRU::setupPlugin()
{
    ZRSearchEnginePlugin::setupPlugin();
    setAbbreviation(name());
    setIdentifier(ZRRepositoryIDSourceHIGHWIRE);
    setWebsite(QStringLiteral("https://www.loc.gov/standards/sru/"));
    setQuality(75);
}

void ZRSearchEngineSRU::registerPrefs()
{
    ZRSearchEnginePlugin::registerPrefs();
    // Written only where nothing is stored yet, so the user's own choices survive each later
    // registration.
    if (preferenceForKey(sruBatchSizeKey).isEmpty())
        setPreference(QStringLiteral("20"), sruBatchSizeKey);
    if (preferenceForKey(sruUseProxyKey).isEmpty())
        setPreference(QStringLiteral("NO"), sruUseProxyKey);
}

std::shared_ptr<ZRSearchEngineSRUSettingsView> ZRSearchEngineSRU::sruSettingsView() const
{
    // Null while no settings view is loaded or when it is of another kind; the callers then do
    // nothing.
    return std::dynamic_pointer_cast<ZRSearchEngineSRUSettingsView>(loadedSettingsView());
}

bool ZRSearchEngineSRU::isBatchSizeText(const QString& text)
{
    bool ok = false;
    // Blanks around the number are allowed and both limits are included. Empty text, "abc" and
    // "2.5" fail the conversion.
    const qint64 size = text.trimmed().toLongLong(&ok);
    return ok && size >= minimumBatchSize && size <= maximumBatchSize;
}

void ZRSearchEngineSRU::restoreConfiguration()
{
    const auto view = sruSettingsView();
    if (!view)
        return;
    // The text goes in first, because the stepper takes its value from the field and not from the
    // preference.
    view->setBatchSizeText(preferenceForKey(sruBatchSizeKey));
    view->takeStepperValueFromBatchSizeField();
    // The default is stored as "NO" but saving stores 1 or 0, so the reading has to understand
    // both spellings.
    view->setUseProxyChecked(zr::xml::startsWithTruth(preferenceForKey(sruUseProxyKey)));
}

void ZRSearchEngineSRU::saveConfiguration()
{
    const auto view = sruSettingsView();
    if (!view)
        return;
    // An entry that is no batch size is never stored: editing ends first,
    // which puts the stored size back.
    batchSizeFieldDidEndEditing();
    // Read after the check above, which may have replaced the text. The check trims only its own
    // copy, so " 50 " is trimmed here again to be stored as "50".
    const QString text = view->batchSizeText().trimmed();
    // Tested once more because the field can still hold a bad entry, for instance when no stored
    // size was there to put back.
    if (isBatchSizeText(text))
        setPreference(text, sruBatchSizeKey);
    setPreference(view->useProxyChecked() ? 1 : 0, sruUseProxyKey);
}

// Called when the field reports finished editing and again before saving. True means the entry was
// valid and the stepper now follows it; false means there is no view or the entry was refused.
bool ZRSearchEngineSRU::batchSizeFieldDidEndEditing()
{
    const auto view = sruSettingsView();
    if (!view)
        return false;
    if (isBatchSizeText(view->batchSizeText())) {
        view->takeStepperValueFromBatchSizeField();
        return true;
    }
    const QString stored = preferenceForKey(sruBatchSizeKey);
    // A null string means that nothing is stored, and the field then keeps its text. Otherwise the
    // stored size returns to the field first and the stepper follows it.
    if (!stored.isNull()) {
        view->setBatchSizeText(stored);
        view->takeStepperValueFromBatchSizeField();
    }
    return false;
}

std::shared_ptr<ZRSearchEnginePluginOperation> ZRSearchEngineSRU::newSearchOperation(
    const QString& query, const QVariantMap& settings, const std::weak_ptr<ZROperationObserver>& observer)
{
    // The delegate handed over here is the operation's way to the preferences, the identifier and
    // the quality of its engine.
    return std::make_shared<ZRSearchEngineOperationSRU>(query, settings, operationDelegate(), observer);
}

// --- Base operation

ZRSearchEngineOperationSRU::ZRSearchEngineOperationSRU(const QString& query, const QVariantMap& settings,
    const std::weak_ptr<ZRSearchEngineOperationDelegate>& delegate, const std::weak_ptr<ZROperationObserver>& observer)
    : ZRSearchEnginePluginOperation(query, settings, delegate, observer)
{
    // During construction a virtual call reaches this class's own defaultBatchSize, not a member's
    // override. A member with another default would have to set the batch size in its own
    // constructor.
    setBatchSize(static_cast<qint64>(defaultBatchSize()));
}

QString ZRSearchEngineOperationSRU::className() const
{
    return QStringLiteral("ZRSearchEngineOperationSRU");
}

QString ZRSearchEngineOperationSRU::baseURL() const
{
    // Empty means that there is no catalogue to ask; fetchInfoForQuery then reports an error
    // instead of sending anything.
    return QString();
}

// SRU counts records from 1 while the offset counts from 0: offset 0 asks for startRecord 1, and
// with a page size of 20 the next page, at offset 20, asks for startRecord 21. Building the
// address also runs encodedQuery, which stores the CQL and may register warnings.
QString ZRSearchEngineOperationSRU::searchURL()
{
    // Put together piece by piece: nothing of the endpoint or the query text
    // ever goes through a formatter.
    return baseURL() + QStringLiteral("&operation=searchRetrieve&query=") + encodedQuery()
        + QStringLiteral("&startRecord=") + QString::number(offset() + 1) + QStringLiteral("&maximumRecords=")
        + QString::number(defaultPageSize()) + QStringLiteral("&recordSchema=") + zr::webQueryString(recordSchema());
}

quint64 ZRSearchEngineOperationSRU::defaultBatchSize() const
{
    const auto delegate = searchOperationDelegate();
    const QVariant preference = delegate ? delegate->preferenceForKey(sruBatchSizeKey) : QVariant();
    // Text that is no number converts to 0, so a missing delegate, an empty preference and a bad
    // one all end at the default of 20.
    const qint64 size = preference.toString().trimmed().toLongLong();
    return size > 0 ? static_cast<quint64>(size) : 20;
}

quint64 ZRSearchEngineOperationSRU::defaultPageSize() const
{
    // One number serves as the maximumRecords of the request and as the limit when records are
    // read, so both agree on what a page is.
    return defaultBatchSize();
}

QString ZRSearchEngineOperationSRU::cql() const
{
    // The lock guards the string against encodedQuery writing it at the same moment; the caller
    // gets its own copy.
    std::lock_guard lock(m_cqlMutex);
    return m_cql;
}

QString ZRSearchEngineOperationSRU::recordSchema() const
{
    return QStringLiteral("dc");
}

QString ZRSearchEngineOperationSRU::countXPath() const
{
    return QStringLiteral("//zs:numberOfRecords");
}

QString ZRSearchEngineOperationSRU::recordXPath() const
{
    return QStringLiteral("//zs:record");
}

QString ZRSearchEngineOperationSRU::encodedQuery()
{
    // The terms are turned into CQL before the lock is taken, so the mutex is held just for the
    // assignment.
    const QString cql = encodedQueryForTerm(parsedQuery());
    {
        std::lock_guard lock(m_cqlMutex);
        m_cql = cql;
    }
    // A "+" of the text would reach the server as a space: it is escaped too.
    QStringList pieces;
    // The text is cut at each plus sign, the pieces are encoded one by one and then joined with
    // the escaped sign. "a+b" gives the pieces "a" and "b" and ends as "a%2Bb"; joining before the
    // encoding would escape the percent sign as well.
    for (const QString& piece : cql.split(QLatin1Char('+')))
        pieces.append(zr::webQueryString(piece));
    const QString escaped = pieces.join(QStringLiteral("%2B"));
    ZRLogInfo(QStringLiteral("Query: %1").arg(escaped));
    return escaped;
}

// Maps the query's field code to a CQL index. A code without a match still yields a search, in the
// index the server chooses, and the user is warned that the field was not honoured. Members handle
// their own exceptions first and pass the rest on to this mapping, so a change here reaches them
// too. Registering warnings is a side effect: each call for such a term does it.
QString ZRSearchEngineOperationSRU::fieldCodeForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    const QString code = sruTermCode(term);
    if (code.isEmpty() || sruCodeIn(code, {"ALL", "TW"}))
        return QStringLiteral("cql.serverChoice");
    if (code == ZRQueryTermFieldCodeTitle)
        return QStringLiteral("dc.title");
    if (code == ZRQueryTermFieldCodeSummary)
        return QStringLiteral("dc.description");
    if (code == ZRQueryTermFieldCodeTitleAbstract) {
        registerWarning(sruText("No support for searching on title+abstract (TIAB), searching title instead."));
        return QStringLiteral("dc.title");
    }
    if (code == ZRQueryTermFieldCodeAuthor)
        return QStringLiteral("dc.creator");
    if (sruCodeIn(code, {"DP", "YR", "CY"}))
        return QStringLiteral("dc.date");
    // These narrower author codes are widened to the creator index, so more records may match than
    // were asked for; hence the warning.
    if (sruCodeIn(code, {"1AU", "LAU", "CORP"})) {
        registerAuthorWarningForFieldCode(term);
        return QStringLiteral("dc.creator");
    }
    if (sruCodeIn(code, {"SO", "TA"}))
        return QStringLiteral("dc.relation");
    if (code == ZRQueryTermFieldCodeLanguage)
        return QStringLiteral("dc.language");
    if (code == ZRQueryTermFieldCodePublisher)
        return QStringLiteral("dc.publisher");
    if (sruCodeIn(code, {"TS", "KW", "MAJR", "MH"}))
        return QStringLiteral("dc.subject");
    if (code == ZRQueryTermFieldCodeIdentifier)
        return QStringLiteral("dc.identifier");
    // The DOI is still sent, but as an ordinary value for whatever index the server prefers.
    if (code == ZRQueryTermFieldCodeDOI) {
        registerWarning(sruText("No support for DOI search."));
        return QStringLiteral("cql.serverChoice");
    }
    registerWarningForFieldCode(term);
    return QStringLiteral("cql.serverChoice");
}

// Builds one "index = value" clause. The index is settled first because it decides the form of the
// value: a language becomes a bare code, and anything else is quoted and put in parentheses.
QString ZRSearchEngineOperationSRU::searchTermForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    if (!term)
        return QString();
    const QString text = sruExpressionText(term->leftExpression());
    const QString index = fieldCodeForTerm(term);
    QString value = term->shouldCanonicalizeSearchTerm() ? zr::canonicalStringValueLowerCase(text, true) : text;
    if (index == QLatin1String("dc.language")) {
        static const QHash<QString, QString> codes = {
            {QStringLiteral("nl"), QStringLiteral("dut")},
            {QStringLiteral("en"), QStringLiteral("eng")},
            {QStringLiteral("zh"), QStringLiteral("chi")},
            {QStringLiteral("de"), QStringLiteral("ger")},
            {QStringLiteral("fr"), QStringLiteral("fre")},
            {QStringLiteral("jp"), QStringLiteral("jap")},
            {QStringLiteral("ru"), QStringLiteral("rus")},
            {QStringLiteral("es"), QStringLiteral("spa")},
            {QStringLiteral("pt"), QStringLiteral("por")},
            {QStringLiteral("it"), QStringLiteral("ita")},
        };
        // Three letters are enough for a code or the start of an English name. "EN" becomes "en"
        // and is looked up as "eng"; "French" is cut to "fre", which is not a key of the table and
        // so is used as it stands.
        value = value.left(3).toLower();
        value = codes.value(value, value);
    } else {
        // A phrase that already begins with a quotation mark is not quoted a second time.
        if (!value.startsWith(QLatin1Char('"')))
            value = zr::quotedString(value);
        value = zr::parenthesizedString(value);
    }
    // An empty index, which some members return, leaves the bare value without an equals sign.
    // Both arguments go in with a single arg call, so a "%1" within the search text is not taken
    // for a placeholder.
    return index.isEmpty() ? value : QStringLiteral("%1 = %2").arg(index, value);
}

// The name of a setting without which no request may go out; empty when nothing is lacking.
QString ZRSearchEngineOperationSRU::missingSetting() const
{
    return QString();
}

QString ZRSearchEngineOperationSRU::loggableAddress(const QString& address)
{
    // The first group keeps the parameter's name and the sign before it, and the value runs up to
    // the next "&" or "#". "&wskey=abc&x=1" is logged as "&wskey=***&x=1".
    static const QRegularExpression key(QStringLiteral("([?&]wskey=)[^&#]*"), QRegularExpression::CaseInsensitiveOption);
    QString masked = address;
    masked.replace(key, QStringLiteral("\\1***"));
    return masked;
}

// Turns a server's count into a number from 0 to maximumTotal. Reading it as a double accepts
// digits beyond the range of qint64 as well as forms such as "1e3", which gives 1000. "12.7" gives
// 12, and "-5" or text gives 0.
qint64 ZRSearchEngineOperationSRU::clampedTotal(const QString& text)
{
    const QString trimmed = text.trimmed();
    bool ok = false;
    const double value = trimmed.toDouble(&ok);
    if (!ok || std::isnan(value) || value <= 0)
        return 0;
    // Tested before the cast, because converting a double that does not fit into qint64 is
    // undefined.
    if (value >= static_cast<double>(maximumTotal))
        return maximumTotal;
    return static_cast<qint64>(value);
}

// Returns the parsed document on success and an invalid QVariant otherwise. A failure also sets an
// error, but a cancelled operation returns without one.
QVariant ZRSearchEngineOperationSRU::fetchInfoForQuery()
{
    // Checked before the address is built, so a lacking setting is logged by name and no request
    // is tried.
    const QString missing = missingSetting();
    if (!missing.isEmpty()) {
        ZRLogError(QStringLiteral("%1: no request is sent without the setting %2").arg(className(), missing));
        setError(ZRError::errorWithSender(className(), 1002, sruText("Could not create URL from query.")));
        return {};
    }
    // This call also refreshes the text that cql() returns, so the log line for a refused address
    // shows the query that belongs to it.
    const QString text = searchURL();
    ZRLogInfo(QStringLiteral("Search Query: %1").arg(loggableAddress(text)));
    const QUrl url(text, QUrl::StrictMode);
    // With an empty endpoint the address would start at "&operation" and have neither scheme nor
    // host. Strict parsing also refuses characters that Qt would otherwise quietly repair.
    if (baseURL().isEmpty() || !url.isValid() || url.host().isEmpty()
        || !(url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))) {
        ZRLogError(QStringLiteral("Could not create URL for query:%1 (%2)").arg(cql(), loggableAddress(text)));
        setError(ZRError::errorWithSender(className(), 1002, sruText("Could not create URL from query.")));
        return {};
    }
    const auto unavailable = [this] {
        setError(ZRError::errorWithSender(className(), -503, sruText("Service Temporarily Unavailable"),
            sruText("Service down"), sruText("Please try again later.")));
    };
    ZRHTTPRequest request(url);
    // The configured endpoint may be a machine of one's own; the redirects
    // it answers with are held to the public network.
    request.refusesLocalPeers = true;
    request.trustedOrigin = QUrl(baseURL());
    request.maximumBodySize = maximumAnswerSize;
    const ZRHTTPResult answer = zr::http::send(request);
    // A transport error and any status outside 200 to 299 are told to the user in the same words;
    // the log keeps the status and the error's own text.
    if (!answer.error.isNull() || answer.response.statusCode() < 200 || answer.response.statusCode() >= 300) {
        ZRLogError(QStringLiteral("%1: %2 answered %3 %4")
                       .arg(className(), loggableAddress(text), QString::number(answer.response.statusCode()),
                           answer.error.localizedDescription()));
        unavailable();
        return {};
    }
    ZRError parseError;
    const ZRXMLDocument document = ZRXMLDocument::fromData(answer.data, ZRXMLDocument::Tidy, &parseError);
    if (document.isNull() || document.rootElement().isNull()) {
        ZRLogError(QStringLiteral("%1: the answer is no XML: %2").arg(className(), parseError.localizedDescription()));
        unavailable();
        return {};
    }
    // The request may have taken long. Stopping here keeps a cancelled search from adding warnings
    // or a total.
    if (isCancelled())
        return {};
    const ZRXMLElement root = document.rootElement();
    // The answer's own diagnostics (outside its records) say why it holds
    // nothing: the user hears them as warnings.
    for (const ZRXMLNode& list : root.nodesForXPath(QStringLiteral("/*/*[local-name()='diagnostics']")))
        for (const QString& message : sruDiagnosticMessages(list))
            registerWarning(message);
    const QList<ZRXMLNode> counts = sruNodesForPath(root, countXPath());
    // An answer without a count leaves the total as it was. Where several elements match, the
    // first one in the list is used.
    if (!counts.isEmpty())
        setTotalResultCount(clampedTotal(counts.first().stringValue()));
    return QVariant::fromValue(document);
}

void ZRSearchEngineOperationSRU::parseResultRecords(const QVariant& records)
{
    // A failed or cancelled fetch hands over an invalid QVariant, which holds no document and ends
    // here without results.
    if (!records.canConvert<ZRXMLDocument>())
        return;
    const ZRXMLDocument document = records.value<ZRXMLDocument>();
    const ZRXMLElement root = document.rootElement();
    if (root.isNull())
        return;
    // A server may answer more records than asked for; only a page is read.
    const qsizetype limit = static_cast<qsizetype>(std::max<quint64>(defaultPageSize(), 1));
    qsizetype read = 0;
    for (const ZRXMLNode& node : sruNodesForPath(root, recordXPath())) {
        // Cancelling is tested before each record, so publications that were already appended stay
        // and the rest are left out.
        if (isCancelled() || read >= limit)
            break;
        const ZRXMLElement record = node.toElement();
        if (record.isNull())
            continue;
        // A diagnostic in place of a record (an unknown schema, a bad query)
        // is no publication: its message becomes a warning.
        const ZRXMLElement schema = sruChildByLocalName(record, u"recordSchema");
        if (!schema.isNull() && sruIsDiagnosticSchema(schema.stringValue().trimmed())) {
            for (const QString& message : sruDiagnosticMessages(record))
                registerWarning(message);
            // A diagnostic uses up a place on the page: with a limit of 20 and 3 diagnostics read,
            // at most 17 publications follow.
            ++read;
            continue;
        }
        // Counted before parsing, so a record that yields no publication takes its place as well.
        ++read;
        if (const auto publication = parseResultRecord(QVariant::fromValue(record)))
            appendResults({publication});
    }
}

// Stores an address only if it parses strictly and passes the check for remote addresses;
// otherwise it returns false and leaves the publication alone. An address already held under the
// same key is replaced.
bool ZRSearchEngineOperationSRU::storeAcceptableURL(ZRPublication& publication, const QString& address, const QString& key)
{
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || !zr::http::isAcceptableRemoteAddress(url))
        return false;
    // The dictionary is changed as a local copy, so it has to be set again for the publication to
    // see the new entry.
    QVariantMap urls = publication.tempURLDict();
    urls.insert(key, address.trimmed());
    publication.setTempURLDict(urls);
    return true;
}

QString ZRSearchEngineOperationSRU::randomRepositoryID()
{
    // Eight hexadecimal digits taken from the digest of a fresh UUID. The value differs on each
    // call, so a record identified this way is not recognised again in a later search.
    return zr::md5DigestString(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()).left(8);
}

std::shared_ptr<ZRPublication> ZRSearchEngineOperationSRU::parseResultRecord(const QVariant& value)
{
    const ZRXMLElement record = value.value<ZRXMLElement>();
    // A null result tells parseResultRecords that there is nothing to append.
    if (record.isNull() || isCancelled())
        return nullptr;
    return parseDublinCoreResultRecord(record);
}

// Fills a temporary publication from the Dublin Core and PRISM fields, moves addresses out of text
// fields, and gives it an identifier under the engine's own source. The member's hook and the
// consolidation come last, so they see the finished fields.
std::shared_ptr<ZRPublication> ZRSearchEngineOperationSRU::parseDublinCoreResultRecord(const ZRXMLElement& record)
{
    const auto delegate = searchOperationDelegate();
    const QString source = delegate ? delegate->identifier() : QString();
    auto publication = ZRPublication::temporaryPublication();
    publication->setQuality(delegate ? delegate->quality() : 0);
    // Emptied before the parsers run, so that an "identifier" found below comes from this record.
    publication->setTempPropertyDict({});
    ZRMetadataParsing::parseDublinCoreRecord(record, publication);
    ZRMetadataParsing::parsePrismRecord(record, publication);

    // Some summaries are just a link. The field is cleared even if the address is refused, so a
    // link is never shown as an abstract.
    if (publication->summary().startsWith(QLatin1String("http"))) {
        storeAcceptableURL(*publication, publication->summary(), ZRExternalURLSourcePublisher);
        publication->setSummary(QString());
    }
    QVariantMap properties = publication->tempPropertyDict();
    QString raw = properties.value(QStringLiteral("identifier")).toString();
    // Remembered now, because the raw text may be cleared below while the property itself still
    // has to be removed.
    const bool hadRaw = properties.contains(QStringLiteral("identifier"));
    if (raw.startsWith(QLatin1String("http")) || raw.startsWith(QLatin1String("URL: "))) {
        // "URL: " is five characters long, so the address starts five places after it. A text that
        // begins with "http" and lacks the label is taken whole.
        const qsizetype at = raw.indexOf(QLatin1String("URL: "));
        storeAcceptableURL(*publication, at < 0 ? raw : raw.mid(at + 5), ZRExternalURLSourcePublisher);
        // Cleared whether or not the address was accepted, so that a link cannot end up as the
        // repository identifier.
        raw.clear();
    }
    if (hadRaw) {
        properties.remove(QStringLiteral("identifier"));
        publication->setTempPropertyDict(properties);
    }
    QVariantMap repositories = publication->tempRepositoryDict();
    // An identifier set by the parsers is kept. Otherwise the publisher address is preferred: the
    // same address gives the same eight digits in every search. Next comes the raw identifier as
    // written, and a random one is the last resort.
    if (repositories.value(source).toString().isEmpty()) {
        const QString address = publication->tempURLDict().value(ZRExternalURLSourcePublisher).toString();
        if (!address.isEmpty())
            repositories.insert(source, zr::md5DigestString(address).left(8));
        else if (!raw.isEmpty())
            repositories.insert(source, raw);
        else
            repositories.insert(source, randomRepositoryID());
        publication->setTempRepositoryDict(repositories);
    }
    // The hook runs before consolidation, so whatever a member adds to the publication is included
    // in it.
    postProcessPublication(publication, record);
    return finishedPublication(publication);
}

std::shared_ptr<ZRPublication> ZRSearchEngineOperationSRU::finishedPublication(
    const std::shared_ptr<ZRPublication>& publication)
{
    // The last test for cancelling, so that an abandoned search does not start the consolidation.
    if (isCancelled())
        return nullptr;
    ZRPublicationsService::sharedService()->consolidate(publication);
    return publication;
}

// A hook for members that read more from a record than the shared parsers do. The base adds
// nothing, and the casts just keep the compiler from warning about unused parameters.
void ZRSearchEngineOperationSRU::postProcessPublication(
    const std::shared_ptr<ZRPublication>& publication, const ZRXMLElement& record)
{
    static_cast<void>(publication);
    static_cast<void>(record);
}

std::shared_ptr<ZRPublication> ZRSearchEngineOperationSRU::parseSRUNode(
    const QString& name, const QString& value, const std::shared_ptr<ZRPublication>& publication)
{
    static_cast<void>(name);
    static_cast<void>(value);
    // The base reads nothing from the node and hands the same publication back.
    return publication;
}

qint64 ZRSearchEngineOperationSRU::subtypeForTypeString(const QString& text)
{
    static_cast<void>(text);
    // The base tells no types apart: each text gets this one value.
    return 999;
}

// --- Members: engines

#define ZR_SRU_ENGINE_COMMON(Engine, Operation, Name, Dialog)                                                         \
    QString Engine::className() const { return QStringLiteral(#Engine); }                                              \
    QString Engine::name() const { return QStringLiteral(Name); }                                                      \
    QString Engine::dialogName() const                                                                                 \
    {                                                                                                                  \
        const QString dialog = QStringLiteral(Dialog);                                                                 \
        return dialog.isEmpty() ? ZRSearchEngineSRU::dialogName() : dialog;                                            \
    }                                                                                                                  \
    QString Engine::pluginOperationClass() const { return QStringLiteral(#Operation); }                                \
    std::shared_ptr<ZRSearchEnginePluginOperation> Engine::newSearchOperation(                                         \
        const QString& query, const QVariantMap& settings, const std::weak_ptr<ZROperationObserver>& observer)         \
    {                                                                                                                  \
        return std::make_shared<Operation>(query, settings, operationDelegate(), observer);                            \
    }

// Each use defines the engine's names and the factory for its operation. The operation is given
// once and serves both as the type that is made and as the class name that is reported, so the two
// cannot drift apart. An engine whose dialog text is empty takes the base engine's dialog name.
ZR_SRU_ENGINE_COMMON(ZRSearchEngineGutenberg, ZRSearchEngineOperationGutenberg, "Gutenberg", "Project Gutenberg")
ZR_SRU_ENGINE_COMMON(ZRSearchEngineHighwire, ZRSearchEngineOperationHighwire, "Highwire", "")
ZR_SRU_ENGINE_COMMON(ZRSearchEngineJSTOR, ZRSearchEngineOperationJSTOR, "JSTOR", "")
ZR_SRU_ENGINE_COMMON(ZRSearchEngineLibraryOfCongress, ZRSearchEngineOperationLibraryOfCongress, "Lib of Congress",
    "Library of Congress")
ZR_SRU_ENGINE_COMMON(ZRSearchEngineOAIster, ZRSearchEngineOperationOAIster, "OAIster", "")
ZR_SRU_ENGINE_COMMON(ZRSearchEngineOCA, ZRSearchEngineOperationOCA, "Open Content", "Open Content Alliance")
ZR_SRU_ENGINE_COMMON(ZRSearchEngineTEL, ZRSearchEngineOperationTEL, "Eur Library", "The European Library")
ZR_SRU_ENGINE_COMMON(ZRSearchEngineWorldcat, ZRSearchEngineOperationWorldcat, "Worldcat", "OCLC Worldcat")
#undef ZR_SRU_ENGINE_COMMON

namespace {
// Replaces the four values that the base engine's setupPlugin also writes. It must therefore run
// after that call, or the member would appear under the base's website and identifier.
void sruSetUpMember(ZRSearchEngineSRU& engine, const QString& abbreviation, const QString& identifier,
    const QString& website, qint64 quality)
{
    engine.setAbbreviation(abbreviation);
    engine.setIdentifier(identifier);
    engine.setWebsite(website);
    engine.setQuality(quality);
}
} // namespace

void ZRSearchEngineGutenberg::setupPlugin()
{
    ZRSearchEngineSRU::setupPlugin();
    sruSetUpMember(*this, name(), ZRRepositoryIDSourceGBERG, QStringLiteral("https://www.gutenberg.org/"), 50);
}

void ZRSearchEngineHighwire::setupPlugin()
{
    ZRSearchEngineSRU::setupPlugin();
    sruSetUpMember(*this, name(), ZRRepositoryIDSourceHIGHWIRE, QStringLiteral("https://www.highwire.org/"), 75);
}

void ZRSearchEngineJSTOR::setupPlugin()
{
    ZRSearchEngineSRU::setupPlugin();
    sruSetUpMember(*this, name(), ZRRepositoryIDSourceJSTOR, QStringLiteral("https://www.jstor.org/"), 75);
}

void ZRSearchEngineLibraryOfCongress::setupPlugin()
{
    ZRSearchEngineSRU::setupPlugin();
    // The list label is shorter than name() and is translated, while name() stays a fixed text.
    sruSetUpMember(*this, QCoreApplication::translate("ZRSearchEngineSRU", "Lib of Congr..."), ZRRepositoryIDSourceLOC,
        QStringLiteral("https://www.loc.gov/"), 50);
}

void ZRSearchEngineOAIster::setupPlugin()
{
    ZRSearchEngineSRU::setupPlugin();
    sruSetUpMember(*this, name(), ZRRepositoryIDSourceOAISTER, QStringLiteral("https://www.oclc.org/oaister"), 50);
}

void ZRSearchEngineOCA::setupPlugin()
{
    ZRSearchEngineSRU::setupPlugin();
    sruSetUpMember(*this, QCoreApplication::translate("ZRSearchEngineSRU", "OCA"), ZRRepositoryIDSourceOCA,
        QStringLiteral("https://www.opencontentalliance.org/"), 50);
}

void ZRSearchEngineTEL::setupPlugin()
{
    ZRSearchEngineSRU::setupPlugin();
    sruSetUpMember(*this, QCoreApplication::translate("ZRSearchEngineSRU", "Eur Lib"), ZRRepositoryIDSourceTEL,
        QStringLiteral("https://www.theeuropeanlibrary.org/"), 75);
}

void ZRSearchEngineWorldcat::setupPlugin()
{
    ZRSearchEngineSRU::setupPlugin();
    sruSetUpMember(*this, name(), ZRRepositoryIDSourceWCAT, QStringLiteral("https://www.oclc.org/"), 75);
}

// --- Members: operations

QString ZRSearchEngineOperationGutenberg::className() const
{
    return QStringLiteral("ZRSearchEngineOperationGutenberg");
}

QString ZRSearchEngineOperationGutenberg::baseURL() const
{
    // An endpoint has to bring its own "?" with at least one parameter, because searchURL
    // continues it with "&operation=". That holds for a configured one as well.
    return sruEndpoint(zr::sru::gutenbergEndpointKey, QStringLiteral("https://gateway.sru-open.org/gutenberg?version=1.1"));
}

QString ZRSearchEngineOperationGutenberg::fieldCodeForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    const QString code = sruTermCode(term);
    // These codes are caught before the base mapping can give them an index. The value follows
    // suit: with cql.serverChoice it is quoted like any word and not turned into a language code.
    if (sruCodeIn(code, {"ID", "AB", "SO", "TA", "PB", "YR", "CY", "LA", "TS", "KW", "MAJR", "MH"})) {
        registerWarningForFieldCode(term);
        return QStringLiteral("cql.serverChoice");
    }
    return ZRSearchEngineOperationSRU::fieldCodeForTerm(term);
}

QString ZRSearchEngineOperationHighwire::className() const
{
    return QStringLiteral("ZRSearchEngineOperationHighwire");
}

QString ZRSearchEngineOperationHighwire::baseURL() const
{
    return sruEndpoint(zr::sru::highwireEndpointKey, QStringLiteral("https://highwire.stanford.edu/cgi/sru?version=1.1"));
}

QString ZRSearchEngineOperationHighwire::countXPath() const
{
    // The prefix this catalogue writes. If an answer declares another one, sruNodesForPath falls
    // back to the namespace.
    return QStringLiteral("//srw:numberOfRecords");
}

QString ZRSearchEngineOperationHighwire::recordXPath() const
{
    return QStringLiteral("//srw:record");
}

QString ZRSearchEngineOperationHighwire::fieldCodeForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    const QString code = sruTermCode(term);
    // Has to come before the base mapping, which would answer "dc.date" for the same codes.
    if (sruCodeIn(code, {"DP", "YR", "CY"}))
        return QStringLiteral("date");
    if (sruCodeIn(code, {"ID", "TIAB", "SO", "TA", "PB", "LA", "TS", "KW", "MAJR", "MH"})) {
        registerWarningForFieldCode(term);
        // An empty index makes searchTermForTerm send the value alone, with no index in front.
        return QString();
    }
    const QString index = ZRSearchEngineOperationSRU::fieldCodeForTerm(term);
    // The base's way of saying "any field" is turned into no index at all. Warnings that the base
    // registered on the way remain.
    return index == QLatin1String("cql.serverChoice") ? QString() : index;
}

QString ZRSearchEngineOperationHighwire::operatorStringForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    // A blank between two clauses stands for AND here, and a missing term is treated the same way.
    // The other operators keep the base's spelling.
    if (!term || term->operatorType() == ZRQueryTermOperatorTypeAND)
        return QStringLiteral(" ");
    return ZRSearchEngineOperationSRU::operatorStringForTerm(term);
}

QString ZRSearchEngineOperationJSTOR::className() const
{
    return QStringLiteral("ZRSearchEngineOperationJSTOR");
}

// Puts the proxy's host behind the catalogue's, as such proxies expect: the hosts
// catalogue.example and proxy.example give catalogue.example.proxy.example. Path and query of the
// endpoint are kept, and nothing but the host is taken from the template. Where no proxied address
// can be formed, the endpoint comes back unchanged and the catalogue is asked directly.
QString ZRSearchEngineOperationJSTOR::proxiedEndpoint(const QString& endpoint, const QString& proxyTemplate)
{
    // The template's one placeholder is replaced as text; the template never
    // reaches a formatter, whatever else it holds.
    const qsizetype at = proxyTemplate.indexOf(QLatin1String("%@"));
    // The template must hold the placeholder exactly once. The second search starts two characters
    // further on, just behind the one already found.
    if (at < 0 || proxyTemplate.indexOf(QLatin1String("%@"), at + 2) >= 0)
        return endpoint;
    const QString filled = QString(proxyTemplate).replace(at, 2, endpoint);
    const QUrl proxy(filled);
    const QUrl plain(endpoint);
    if (!proxy.isValid() || proxy.host().isEmpty() || plain.host().isEmpty())
        return endpoint;
    QUrl proxied = plain;
    proxied.setScheme(QStringLiteral("http"));
    proxied.setHost(plain.host() + QLatin1Char('.') + proxy.host());
    // A port of -1 removes an explicit one, so the default port of http applies.
    proxied.setPort(-1);
    // Fully encoded, because searchURL appends further parameters to this text and
    // fetchInfoForQuery parses the whole strictly.
    return proxied.toString(QUrl::FullyEncoded);
}

QString ZRSearchEngineOperationJSTOR::baseURL() const
{
    const QString endpoint = sruEndpoint(
        zr::sru::jstorEndpointKey, QStringLiteral("https://dfr.jstor.org/search/SRU/jstor?version=1.1&recordPacking=xml"));
    const auto delegate = searchOperationDelegate();
    const QVariant useProxy = delegate ? delegate->preferenceForKey(sruUseProxyKey) : QVariant();
    // The direct endpoint is used unless the preference says yes and, further down, the library
    // has a proxy template stored.
    if (!zr::xml::startsWithTruth(useProxy.toString()))
        return endpoint;
    const auto library = ZRLibraryStoreCoordinator::defaultCoordinator();
    const QString proxyTemplate = library ? library->metadataValueForKey(QStringLiteral("ezproxy_url")) : QString();
    return proxyTemplate.isEmpty() ? endpoint : proxiedEndpoint(endpoint, proxyTemplate);
}

QString ZRSearchEngineOperationJSTOR::recordSchema() const
{
    // Contains colons and slashes, which is why searchURL encodes the schema before adding it.
    return QStringLiteral("info:srw/schema/1/dc-v1.1");
}

QString ZRSearchEngineOperationJSTOR::countXPath() const
{
    // Without a prefix there is nothing for sruNodesForPath to rewrite, so this path gets a single
    // attempt.
    return QStringLiteral("//numberOfRecords");
}

QString ZRSearchEngineOperationJSTOR::recordXPath() const
{
    return QStringLiteral("//record");
}

QString ZRSearchEngineOperationLibraryOfCongress::className() const
{
    return QStringLiteral("ZRSearchEngineOperationLibraryOfCongress");
}

QString ZRSearchEngineOperationLibraryOfCongress::baseURL() const
{
    return sruEndpoint(zr::sru::libraryOfCongressEndpointKey, QStringLiteral("https://z3950.loc.gov:7090/voyager?version=1.1"));
}

QString ZRSearchEngineOperationLibraryOfCongress::fieldCodeForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    const QString code = sruTermCode(term);
    if (sruCodeIn(code, {"DP", "YR", "CY"}))
        return QStringLiteral("dc.date");
    // Title searches are in this list too: the words go out without an index and the user is
    // warned.
    if (sruCodeIn(code, {"ID", "TI", "AB", "TIAB", "SO", "TA", "LA", "ISBN", "ISSN", "DOI", "SB", "KW"})) {
        registerWarningForFieldCode(term);
        return QString();
    }
    const QString index = ZRSearchEngineOperationSRU::fieldCodeForTerm(term);
    return index == QLatin1String("cql.serverChoice") ? QString() : index;
}

QString ZRSearchEngineOperationLibraryOfCongress::operatorStringForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    // All three operators are spelled out with the blanks that part them from the clauses. A
    // missing term and any other type count as "and".
    switch (term ? term->operatorType() : ZRQueryTermOperatorTypeAND) {
    case ZRQueryTermOperatorTypeNOT:
        return QStringLiteral(" not ");
    case ZRQueryTermOperatorTypeOR:
        return QStringLiteral(" or ");
    default:
        return QStringLiteral(" and ");
    }
}

QString ZRSearchEngineOperationOAIster::className() const
{
    return QStringLiteral("ZRSearchEngineOperationOAIster");
}

QString ZRSearchEngineOperationOAIster::baseURL() const
{
    return sruEndpoint(zr::sru::oaisterEndpointKey, QStringLiteral("https://gateway.sru-open.org/oaister?version=1.1"));
}

QString ZRSearchEngineOperationOAIster::fieldCodeForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    const QString code = sruTermCode(term);
    // Placed ahead of the base mapping, which would answer with the creator index. The author's
    // name is then looked for among the publishers, and the warning says so.
    if (code == ZRQueryTermFieldCodeAuthor) {
        registerWarning(sruText("No support for searching on authors (AU), searching for publisher instead."));
        return QStringLiteral("dc.publisher");
    }
    // The narrower author codes are stopped here as well and search any field, instead of widening
    // to the creator index as in the base.
    if (sruCodeIn(code, {"ID", "1AU", "LAU", "CORP", "AD", "AB", "SO", "TA", "LA", "TS", "KW", "MAJR", "MH"})) {
        registerWarningForFieldCode(term);
        return QStringLiteral("cql.serverChoice");
    }
    return ZRSearchEngineOperationSRU::fieldCodeForTerm(term);
}

QString ZRSearchEngineOperationOCA::className() const
{
    return QStringLiteral("ZRSearchEngineOperationOCA");
}

QString ZRSearchEngineOperationOCA::baseURL() const
{
    return sruEndpoint(zr::sru::ocaEndpointKey, QStringLiteral("https://gateway.sru-open.org/oca-all?version=1.1"));
}

QString ZRSearchEngineOperationOCA::fieldCodeForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    const QString code = sruTermCode(term);
    if (sruCodeIn(code, {"1AU", "LAU", "CORP"})) {
        registerAuthorWarningForFieldCode(term);
        return QStringLiteral("dc.creator");
    }
    // The date codes belong to this list, so a year is sent as an ordinary word for any field,
    // with a warning.
    if (sruCodeIn(code, {"ID", "AD", "AB", "YR", "DP", "CY", "SO", "TA", "LA", "TS", "KW", "MAJR", "MH"})) {
        registerWarningForFieldCode(term);
        return QStringLiteral("cql.serverChoice");
    }
    return ZRSearchEngineOperationSRU::fieldCodeForTerm(term);
}

QString ZRSearchEngineOperationTEL::className() const
{
    return QStringLiteral("ZRSearchEngineOperationTEL");
}

QString ZRSearchEngineOperationTEL::baseURL() const
{
    return sruEndpoint(zr::sru::telEndpointKey, QStringLiteral("https://opc4.kb.nl/cgi-zoek/sru.pl?version=1.1"));
}

QString ZRSearchEngineOperationTEL::countXPath() const
{
    // XPath prefixes are case-sensitive, so this is a different name from Highwire's "srw" and
    // needs its own override.
    return QStringLiteral("//SRW:numberOfRecords");
}

QString ZRSearchEngineOperationTEL::recordXPath() const
{
    return QStringLiteral("//SRW:record");
}

QString ZRSearchEngineOperationWorldcat::className() const
{
    return QStringLiteral("ZRSearchEngineOperationWorldcat");
}

namespace {
QString sruWorldcatKey()
{
    // Looked up on each call and not kept in the operation, so every caller works from the current
    // setting.
    return zr::web::configuredSecret(zr::sru::worldcatKeyKey);
}
} // namespace

QString ZRSearchEngineOperationWorldcat::missingSetting() const
{
    // Gives the name of the setting, never its value, since fetchInfoForQuery writes the result to
    // the log.
    return sruWorldcatKey().isEmpty() ? zr::sru::worldcatKeyKey : QString();
}

QString ZRSearchEngineOperationWorldcat::baseURL() const
{
    const QString key = sruWorldcatKey();
    // Without a key there is no endpoint either, so the address check in fetchInfoForQuery would
    // refuse the request even if missingSetting were not consulted.
    if (key.isEmpty())
        return QString();
    return sruEndpoint(zr::sru::worldcatEndpointKey,
        QStringLiteral("https://www.worldcat.org/webservices/catalog/search/sru?version=1.1"));
}

QString ZRSearchEngineOperationWorldcat::searchURL()
{
    const QString key = sruWorldcatKey();
    const QString url = ZRSearchEngineOperationSRU::searchURL();
    // The key is appended last and encoded. loggableAddress looks for this very parameter name, so
    // the two have to change together or the key would show up in the log.
    return key.isEmpty() ? url : url + QStringLiteral("&wskey=") + zr::webQueryString(key);
}
