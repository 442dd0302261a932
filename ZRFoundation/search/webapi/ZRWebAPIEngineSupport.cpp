/*
 * Gives the web search engines their common steps: building addresses, sending requests, reading
 * XML answers, making result records and keeping text settings. An engine joins an address from
 * escaped values, fetches it with fetchXMLAnswer and passes the resulting document to
 * appendParsedRecords. That calls the operation's own parseResultRecord for the elements an XPath
 * finds; readResultRecord serves such an override by running a reader function and consolidating
 * what it returns. The code keeps no state of its own: results gather in the operation, half-read
 * data in the temporary dictionaries of the publication, settings in the engine. Cancellation is
 * asked for between records and again before consolidation.
 */
#include "ZRFoundation/search/webapi/ZRWebAPIEngineSupport.h"

#include "ZRFoundation/files/ZRNetworkStatusController.h"
#include "ZRFoundation/files/web/ZRDownloadController.h"
#include "ZRFoundation/files/web/ZRWebServiceConfiguration.h"
#include "ZRFoundation/foundation/NameComponents.h"
#include "ZRFoundation/foundation/NameParsing.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/publications/ZRPublicationsController.h"
#include "ZRFoundation/publications/ZRPublicationsService.h"
#include "ZRFoundation/search/core/ZRSearchEnginePluginController.h"
#include "ZRFoundation/search/core/ZRSearchEnginePluginOperation.h"
#include "ZRFoundation/search/query/ZRQueryTerm.h"
#include "platform/core/ZRLog.h"
#include "platform/http/ZRFormEncoding.h"
#include "platform/http/ZRHTTPClient.h"
#include "platform/xml/ZRXMLElement.h"

#include <QCoreApplication>

namespace zr::webapi {

namespace {

QString webAPIText(const char* text)
{
    // The fixed context is part of the lookup key, so translations must be filed under it; a text
    // without a translation comes back unchanged.
    return QCoreApplication::translate("ZRSearchEngineOperation", text);
}

} // namespace

// A value configured under hostKey takes the place of defaultHost; the path is joined to whichever
// was chosen.
QString serviceAddress(const QString& hostKey, const QString& defaultHost, const QString& path)
{
    return zr::web::serviceAddress(zr::web::configuredValueOr(hostKey, defaultHost), path);
}

// Escape one value at a time, before it is put into an address; a whole address passed here would
// have its separators escaped too.
QString queryValue(const QString& text)
{
    return QString::fromLatin1(zr::http::formPercentEncoded(text));
}

QString pathSegment(const QString& text)
{
    return QString::fromLatin1(zr::http::formPercentEncoded(text));
}

// Falls back to the address as given when no proxy is wanted, no template is set or the proxy
// yields no URL, so a non-empty address does not come back empty.
QString proxiedAddress(const QString& address, bool useProxy)
{
    if (!useProxy || address.isEmpty())
        return address;
    if (ZRNetworkStatusController::sharedNetworkStatusController()->ezproxyTemplate().isEmpty())
        return address;
    // The address is finished and escaped already; the template only puts
    // text around it.
    const QUrl proxied = ZRDownloadController::sharedInstance()->proxyURLForURLString(address, false, false);
    // FullyEncoded keeps the percent escapes in the text; the default form of toString would
    // decode some of them.
    return proxied.isEmpty() ? address : proxied.toString(QUrl::FullyEncoded);
}

// The left side of a term is either a plain word or another term. A word is returned as it is, a
// nested term through its description, and a missing term or missing left side as a null string.
QString leafText(const std::shared_ptr<ZRQueryTerm>& term)
{
    if (!term)
        return QString();
    const ZRQueryExpression expression = term->leftExpression();
    if (const auto* word = std::get_if<QString>(&expression))
        return *word;
    const auto& left = std::get<std::shared_ptr<ZRQueryTerm>>(expression);
    return left ? left->description() : QString();
}

// The comparison with the lower-case form demands at least one cased letter: "JA" passes, while
// "123" equals both its forms and fails. "Ja" fails on case, "J A" on the space and "J.A." on its
// four characters.
bool isRunTogetherInitials(const QString& text)
{
    return !text.isEmpty() && text.size() <= 3 && !text.contains(QLatin1Char(' ')) && text == text.toUpper()
        && text != text.toLower();
}

// Empty parts are left out before joining, so a name without middle names gets no trailing space.
QString givenNamesOf(const QVariantMap& name)
{
    QStringList given;
    for (const QString& key : {ZRFirstNameKey, ZRMiddleNamesKey})
        if (const QString part = name.value(key).toString(); !part.isEmpty())
            given.append(part);
    return given.join(QLatin1Char(' '));
}

// Strips spaces and punctuation from both ends only: "(gene-editing)." becomes "gene-editing".
// Mathematical signs are symbols, not punctuation, so "C++," keeps its plus signs. For text made
// of punctuation alone, start runs up to end and the result is empty.
QString trimmedOfPunctuation(const QString& text)
{
    const auto trimmed = [](QChar c) { return c.isSpace() || c.isPunct(); };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && trimmed(text.at(start)))
        ++start;
    while (end > start && trimmed(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

// The word is lowered before both lookups, so entries of either list match only if they are lower
// case. Without a stop word list only the operators are dropped.
bool isDroppedSearchWord(const QString& word)
{
    const QString lower = word.toLower();
    if (ZRSearchEnginePluginController::defaultOperators().contains(lower))
        return true;
    const std::optional<QSet<QString>> stopWords = ZRSearchEnginePluginController::defaultStopWords();
    return stopWords && stopWords->contains(lower);
}

QString webSearchOperatorString(const std::shared_ptr<ZRQueryTerm>& term)
{
    // A missing term counts as AND. Only the OR text brings its own spaces; the other two attach
    // directly to the word that follows.
    switch (term ? term->operatorType() : ZRQueryTermOperatorTypeAND) {
    case ZRQueryTermOperatorTypeNOT:
        return QStringLiteral("-");
    case ZRQueryTermOperatorTypeOR:
        return QStringLiteral(" OR ");
    default:
        return QStringLiteral("+");
    }
}

ZRError urlNotCreatedError(const QString& sender)
{
    return ZRError::errorWithSender(sender, 1002, webAPIText("Could not create URL from query."));
}

ZRError serviceUnavailableError(const QString& sender)
{
    return ZRError::errorWithSender(sender, -503, webAPIText("Service Temporarily Unavailable"),
        QStringLiteral("Service down"), webAPIText("Please try again later."));
}

// The description is used as handed in, unlike the fixed texts of the neighbouring errors, so a
// caller wanting it translated must do that first.
ZRError unusableAnswerError(const QString& sender, const QString& description)
{
    return ZRError::errorWithSender(sender, 1001, description);
}

ZRError missingParametersError(const QString& sender)
{
    return ZRError::errorWithSender(sender, 1003, webAPIText("Could not fetch data (missing parameters)."));
}

// Returns the result unjudged: status, error and body are left for the caller to check, whereas
// fetchXMLAnswer sorts them into outcomes.
ZRHTTPResult sendServiceRequest(
    const QUrl& address, qint64 maximumSize, const QList<QPair<QByteArray, QByteArray>>& headers)
{
    ZRHTTPRequest request(address);
    for (const auto& [name, value] : headers)
        request.setHeader(name, value);
    // The configured service may be a machine of one's own; the redirects it
    // answers with are held to the public network.
    request.refusesLocalPeers = true;
    request.trustedOrigin = address;
    request.maximumBodySize = maximumSize;
    return zr::http::send(request);
}

XMLAnswer fetchXMLAnswer(const QUrl& address, const QStringList& secretNames, bool tidy, qint64 maximumSize,
    const QList<QPair<QByteArray, QByteArray>>& headers)
{
    ZRHTTPRequest request(address);
    for (const auto& [name, value] : headers)
        request.setHeader(name, value);
    request.maximumBodySize = maximumSize;
    // The last argument limits this form to answers with a 2xx status; the restrictions on local
    // peers are set by the overload called here.
    return fetchXMLAnswer(request, secretNames, tidy, false);
}

XMLAnswer fetchXMLAnswer(ZRHTTPRequest request, const QStringList& secretNames, bool tidy, bool readsErrorAnswers)
{
    XMLAnswer answer;
    const QUrl address = request.url;
    // The configured service may be a machine of one's own; the redirects it
    // answers with are held to the public network.
    request.refusesLocalPeers = true;
    request.trustedOrigin = address;
    const ZRHTTPResult result = zr::http::send(request);
    const int status = result.response.statusCode();
    // With readsErrorAnswers any response counts, so the XML body of a 404, for example, can still
    // be parsed; otherwise only 200 to 299 will do.
    const bool statusRead = readsErrorAnswers ? result.hasResponse : status >= 200 && status < 300;
    // A body of nothing but white space counts as no answer. The early return leaves the outcome
    // as XMLAnswer initialises it, which keeps a failed request apart from Unreadable.
    if (!result.error.isNull() || !statusRead || result.data.trimmed().isEmpty()) {
        // The address may carry keys in its query, so the parameters in secretNames are masked
        // before it is logged.
        ZRLogError(QStringLiteral("%1 answered %2 %3")
                       .arg(zr::web::maskedAddress(address, secretNames), QString::number(status),
                           result.error.localizedDescription()));
        return answer;
    }
    ZRError parseError;
    answer.document
        = ZRXMLDocument::fromData(result.data, tidy ? ZRXMLDocument::Tidy : ZRXMLDocument::NoParseOptions, &parseError);
    if (answer.document.isNull() || answer.document.rootElement().isNull()) {
        ZRLogError(QStringLiteral("The answer of %1 is no XML: %2")
                       .arg(zr::web::maskedAddress(address, secretNames), parseError.localizedDescription()));
        // Cleared so that an answer marked Unreadable carries no partly parsed document.
        answer.document = {};
        answer.outcome = XMLAnswer::Outcome::Unreadable;
        return answer;
    }
    answer.outcome = XMLAnswer::Outcome::Document;
    return answer;
}

// Reads a hit count into the range 0 to 2147483648. " 120 " gives 120 and "-5" gives 0; twenty
// nines overflow the conversion but are all digits, so they give the upper bound; "1,200" or empty
// text gives 0.
qint64 clampedTotal(const QString& text)
{
    constexpr qint64 largest = qint64(1) << 31;
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    if (ok)
        return std::clamp<qint64>(value, 0, largest);
    // Digits beyond the range of a number.
    const QString trimmed = text.trimmed();
    const bool digits = !trimmed.isEmpty() && std::all_of(trimmed.begin(), trimmed.end(), [](QChar c) { return c.isDigit(); });
    return digits ? largest : 0;
}

QList<ZRXMLElement> childElementsOf(const ZRXMLNode& node)
{
    return node.childElements();
}

// Starts the three dictionaries empty, so call this before the insert helpers: setting them later
// would discard what was collected.
std::shared_ptr<ZRPublication> newResultRecord(qint64 quality)
{
    auto record = ZRPublicationsController::newTemporaryPublication();
    record->setQuality(quality);
    record->setTempBundleDict({});
    record->setTempPropertyDict({});
    record->setTempRepositoryDict({});
    return record;
}

// Call it once the type has been set; types other than 999 keep both their type and subtype.
void applyJournalRule(ZRPublication& publication)
{
    if (publication.type() != 999)
        return;
    publication.setType(400);
    publication.setSubtype(400);
}

std::shared_ptr<ZRPublication> finishedResultRecord(
    const std::shared_ptr<ZRPublication>& record, const std::function<bool()>& cancelled)
{
    // The cancellation test is optional and runs before consolidation, so a cancelled search skips
    // that work. The null result makes appendParsedRecords pass over the record.
    if (!record || (cancelled && cancelled()))
        return nullptr;
    ZRPublicationsService::sharedService()->consolidate(record);
    return record;
}

// Adds to the people already collected, so calls with different keys share one array in call
// order. Each entry is a map with the key as its single entry; names that parse to nothing are
// skipped.
void appendParsedNames(ZRPublication& publication, const QList<ZRXMLNode>& nodes, const QString& key)
{
    if (nodes.isEmpty())
        return;
    QVariantList people = publication.tempAuthorArray();
    for (const ZRXMLNode& node : nodes) {
        const QVariantMap name = zr::parsedName(node.stringValue().simplified());
        if (!name.isEmpty())
            people.append(QVariantMap{{key, name}});
    }
    publication.setTempAuthorArray(people);
}

// Works on a copy of the dictionary, which must be set back to take effect. A second address for
// the same source replaces the first.
void insertTempURL(ZRPublication& publication, const QString& source, const QString& address)
{
    QVariantMap urls = publication.tempURLDict();
    urls.insert(source, address);
    publication.setTempURLDict(urls);
}

void insertTempRepositoryID(ZRPublication& publication, const QString& source, const QString& identifier)
{
    QVariantMap repositories = publication.tempRepositoryDict();
    repositories.insert(source, identifier);
    publication.setTempRepositoryDict(repositories);
}

void appendParsedRecords(ZRSearchEnginePluginOperation& operation, const QList<ZRXMLNode>& records, qsizetype limit)
{
    QList<std::shared_ptr<ZRPublication>> parsed;
    for (const ZRXMLNode& record : records) {
        // The limit counts parsed publications, not nodes: with limit 2, a record that parses to
        // null does not use up a place. A limit of 0 or below adds nothing. On cancellation the
        // loop ends, but records already parsed are still appended below.
        if (operation.isCancelled() || parsed.size() >= limit)
            break;
        if (!record.isElement())
            continue;
        if (const auto publication = operation.parseResultRecord(QVariant::fromValue(record.toElement())))
            parsed.append(publication);
    }
    if (!parsed.isEmpty())
        operation.appendResults(parsed);
}

// An answer that holds no document adds nothing, so a failed fetch can be passed straight in. The
// path is evaluated from the root element.
void appendParsedRecords(ZRSearchEnginePluginOperation& operation, const QVariant& answer, const QString& path)
{
    if (!answer.canConvert<ZRXMLDocument>())
        return;
    const ZRXMLDocument document = answer.value<ZRXMLDocument>();
    if (!document.isNull())
        appendParsedRecords(operation, document.rootElement().nodesForXPath(path));
}

std::shared_ptr<ZRPublication> readResultRecord(const ZRSearchEnginePluginOperation& operation, const QVariant& record,
    qint64 fallbackQuality, const std::function<std::shared_ptr<ZRPublication>(const ZRXMLElement&, qint64)>& reader)
{
    const ZRXMLElement element = record.value<ZRXMLElement>();
    if (element.isNull() || operation.isCancelled())
        return nullptr;
    const auto delegate = operation.searchOperationDelegate();
    // The delegate's quality wins; the fallback serves only an operation without a delegate.
    const auto publication = reader(element, delegate ? delegate->quality() : fallbackQuality);
    return finishedResultRecord(publication, [&operation] { return operation.isCancelled(); });
}

// Text that is no whole number converts to 0 and so takes the fallback, as do "0", "-3" and an
// unset value; " 25 " gives 25.
qint64 positiveSetting(const ZRSearchEngineOperationDelegate* delegate, const QString& key, qint64 fallback)
{
    const QVariant preference = delegate ? delegate->preferenceForKey(key) : QVariant();
    const qint64 value
        = preference.isValid() && !preference.isNull() ? preference.toString().trimmed().toLongLong() : 0;
    return value > 0 ? value : fallback;
}

void registerDefaultPreference(ZRPlugin& engine, const QString& key, const QString& value)
{
    // Only a null value counts as unset, so a stored choice survives repeated registration. Mind
    // the order: setPreference takes the value first, then the key, and swapped strings would
    // still compile.
    if (engine.preferenceForKey(key).isNull())
        engine.setPreference(value, key);
}

void restoreTextSettings(ZRPlugin& engine, const QStringList& keys)
{
    const auto view = std::dynamic_pointer_cast<ZRWebAPIEngineSettingsView>(engine.loadedSettingsView());
    if (!view)
        return;
    for (const QString& key : keys) {
        const QString value = engine.preferenceForKey(key);
        // A null value means the setting is unset; the view is given an empty text instead.
        view->setTextForKey(key, value.isNull() ? QString(QLatin1String("")) : value);
    }
}

void saveTextSettings(ZRPlugin& engine, const QStringList& keys)
{
    const auto view = std::dynamic_pointer_cast<ZRWebAPIEngineSettingsView>(engine.loadedSettingsView());
    // Without a loaded view of this kind there is nothing to read, and the stored settings stay
    // untouched.
    if (!view)
        return;
    for (const QString& key : keys)
        if (const std::optional<QString> text = view->textForKey(key))
            engine.setPreference(*text, key);
}

} // namespace zr::webapi
