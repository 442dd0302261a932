/*
 * Turns one parsed query into a SOAP search call and the XML answer into publications.
 * fetchInfoForQuery() borrows a session from the engine (signing in if there is none), fills the
 * search template with the translated query, sends it and returns the answer as a list of
 * documents. parseResultRecords() takes that list, gathers the "records" elements and has them
 * read one by one through readRecord(). The engine must be handed over with setSessionEngine()
 * before the fetch, and m_engineMutex guards both that pointer and the stored translation.
 * Failures are reported through setError() together with an empty result, while a fault in the
 * answer sets the error and still returns the documents.
 */
#include "ZRFoundation/search/wos/ZRSearchEngineWOS.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/files/web/ZRWebServiceConfiguration.h"
#include "ZRFoundation/foundation/CaseConversion.h"
#include "ZRFoundation/foundation/Conversions.h"
#include "ZRFoundation/foundation/RegexParsing.h"
#include "ZRFoundation/foundation/ZRAttributedString.h"
#include "ZRFoundation/model/publication/ZRPublication.h"
#include "ZRFoundation/model/records/ZRKeyword.h"
#include "ZRFoundation/search/query/ZRQueryTerm.h"
#include "ZRFoundation/search/webapi/ZRWebAPIEngineSupport.h"
#include "ZRFoundation/search/wos/ZRSOAPRequest.h"
#include "ZRFoundation/storage/library/ZRLibraryStoreCoordinator.h"
#include "platform/core/ZRLog.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "platform/dispatch/PerformBlock.h"
#include "platform/xml/ZRXMLElement.h"

#include <QCoreApplication>
#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>

namespace {

// Returned by className() and thereby the sender named in the errors built here.
const QString wosOperationClass = QStringLiteral("ZRSearchEngineOperationWOS");
// The most documents of escaped markup one answer is read for.
constexpr qsizetype wosMaximumEmbeddedDocuments = 16;

QString wosOperationText(const char* text)
{
    return QCoreApplication::translate("ZRSearchEngineOperationWOS", text);
}

// A path step that matches an element by its local name, so answers whose
// elements carry a namespace read like those whose elements carry none.
QString wosStep(const char* localName)
{
    // wosStep("uid") gives *[local-name()='uid'], which matches <uid> as well as <ns:uid>. The
    // name goes in unescaped, so it must hold no apostrophe; the callers here pass literals.
    return QStringLiteral("*[local-name()='%1']").arg(QLatin1String(localName));
}

QString wosFirstValue(const ZRXMLNode& node, const QString& path)
{
    // A missing element and an empty one both end as empty text, so a caller of this helper cannot
    // tell them apart.
    const QList<ZRXMLNode> nodes = node.nodesForXPath(path);
    return nodes.isEmpty() ? QString() : nodes.first().stringValue();
}

bool wosTruth(const QVariant& value)
{
    // A preference that is not set arrives as an invalid variant, which toString() turns into an
    // empty string before the test.
    return zr::xml::startsWithTruth(value.toString());
}

// The label and value pairs of a record's "source" or "other" elements.
QList<QPair<QString, QString>> wosLabelledValues(const ZRXMLElement& record, const char* element)
{
    QList<QPair<QString, QString>> pairs;
    // Label and value are looked up inside the same parent, so an element lacking one of them
    // gives a pair with an empty half and does not shift the pairs after it. The "./" keeps the
    // search to direct children of the record.
    for (const ZRXMLNode& node : record.nodesForXPath(QStringLiteral("./") + wosStep(element))) {
        pairs.append({wosFirstValue(node, QStringLiteral("./") + wosStep("label")),
            wosFirstValue(node, QStringLiteral("./") + wosStep("value"))});
    }
    return pairs;
}

QString wosTitleCased(const QString& text)
{
    // Text with mixed case is kept, since its capitals carry information ("DNA", "pH"); text
    // wholly in capitals has none to lose.
    return zr::isAllUpperCase(text) ? zr::stringByMakingTitleCase(text) : text;
}

// The accession number of a "uid" value: the text after its "WOS:" prefix.
QString wosAccessionNumber(const QString& uid)
{
    static const QLatin1String prefix("WOS:");
    // Searched for anywhere, so whatever stands before the prefix is dropped along with it. A uid
    // without the prefix is returned whole.
    const qsizetype at = uid.indexOf(prefix);
    if (at < 0)
        return uid;
    QString rest = uid.mid(at + prefix.size());
    // A doubled prefix loses its second copy too: "WOS:WOS:000123" gives "000123", the same as
    // "WOS:000123". A third copy would stay.
    if (rest.startsWith(prefix))
        rest = rest.mid(prefix.size());
    return rest;
}

QString wosAccessMessage()
{
    // Both addresses can be replaced by configuration; the literals apply when it holds none. The
    // finished text serves twice in reportFault(), as the description of the error and as the body
    // of the alert.
    const QString vendor = zr::web::configuredValueOr(
        zr::wos::vendorSupportAddressKey, QStringLiteral("https://support.webofknowledge.com/"));
    const QString help = zr::web::configuredValueOr(
        zr::wos::makerHelpAddressKey, QStringLiteral("https://www.halvorsek.com/tomely/help/searching-repositories"));
    return QStringLiteral("Your institution does not currently have access to the Web of Science search API. To rectify "
                          "this, please ask your librarian to contact Thomson Reuters to enable web service access. You "
                          "can also contact the Thomson Reuters helpdesk for further instructions (")
        + vendor
        + QStringLiteral("). \n\nMeanwhile, as an alternative you can browse Web of Science with a web browser and import "
                         "material using the Tomely bookmarklet, or as described here: ")
        + help;
}

// Shows the access alert on the main thread unless the user asked not to see
// it again; a ticked "Do not show again" is stored.
void wosQueueAccessAlert(const QString& informativeText)
{
    // Tested before queueing so that a user who opted out causes no work on the main thread.
    if (ZRUserDefaults::standardUserDefaults()->boolForKey(ZRWOSWebserviceAccessDisabledKey))
        return;
    // The text is captured by value because the block runs after this function has returned.
    zr::performAsynchronousBlockInMainQueue([informativeText] {
        const auto defaults = ZRUserDefaults::standardUserDefaults();
        // Tested again because several searches may have queued an alert before the user answered
        // the first one; a tick there silences those still waiting.
        if (defaults->boolForKey(ZRWOSWebserviceAccessDisabledKey))
            return;
        const zr::wos::AccessAlert alert{
            wosOperationText("Your institution has not configured Web of Science for use with Tomely"),
            informativeText, wosOperationText("OK"), wosOperationText("Do not show again")};
        // Fetched when the alert is due and not when it was queued, so a presenter installed in
        // between is used.
        const zr::wos::AccessAlertPresenter presenter = zr::wos::accessAlertPresenter();
        // Without a presenter the message goes to the log and the preference stays as it is, so a
        // later alert can still be shown.
        if (!presenter) {
            ZRLogWarning(alert.messageText + QStringLiteral(": ") + alert.informativeText);
            return;
        }
        // The presenter returns true when the box was ticked. A plain "OK" stores nothing.
        if (presenter(alert))
            defaults->setBool(true, ZRWOSWebserviceAccessDisabledKey);
    });
}

} // namespace

// Leaves the session engine unset. Until setSessionEngine() is called, fetchInfoForQuery() ends
// with the service-unavailable error.
ZRSearchEngineOperationWOS::ZRSearchEngineOperationWOS(const QString& query, const QVariantMap& settings,
    const std::weak_ptr<ZRSearchEngineOperationDelegate>& delegate, const std::weak_ptr<ZROperationObserver>& observer)
    : ZRSearchEnginePluginOperation(query, settings, delegate, observer)
{ }

QString ZRSearchEngineOperationWOS::className() const
{
    return wosOperationClass;
}

void ZRSearchEngineOperationWOS::setSessionEngine(const std::weak_ptr<ZRSearchEngineWOS>& engine)
{
    std::lock_guard lock(m_engineMutex);
    // Held weakly, so a waiting operation does not keep the engine alive.
    m_sessionEngine = engine;
}

std::shared_ptr<ZRSearchEngineWOS> ZRSearchEngineOperationWOS::sessionEngine() const
{
    std::lock_guard lock(m_engineMutex);
    // Gives a strong pointer, or null once the engine is gone. Callers must test it and hold on to
    // it for as long as they use the engine.
    return m_sessionEngine.lock();
}

// Chooses the address in a fixed order: the custom address if switched on and not empty, then the
// built-in endpoint rewritten for the library's proxy, then the plain built-in endpoint. The proxy
// setting therefore has no effect on a custom address.
QString ZRSearchEngineOperationWOS::baseURL() const
{
    const auto delegate = searchOperationDelegate();
    const auto preference = [&delegate](const QString& key) {
        // Without a delegate each preference reads as an invalid variant, the same as one that was
        // not set.
        return delegate ? delegate->preferenceForKey(key) : QVariant();
    };
    if (wosTruth(preference(ZRSearchEngineWOS::useCustomURLKey))) {
        const QString custom = preference(ZRSearchEngineWOS::customURLKey).toString();
        if (!custom.isEmpty()) {
            // The host is tested separately because a text such as "localhost/search" is a valid
            // relative address without a host. An unusable address is logged but still returned:
            // searchWOSRequestWithParameters() then refuses it and the user gets an error, where a
            // silent switch to the built-in service would hide the mistake.
            if (!QUrl(custom, QUrl::StrictMode).isValid() || QUrl(custom).host().isEmpty())
                ZRLogInfo(QStringLiteral("Can't convert custom url to usable address (%1)").arg(custom));
            return custom;
        }
    }
    const QString endpoint = zr::wos::builtInSearchEndpoint();
    if (wosTruth(preference(ZRSearchEngineWOS::useProxyKey))) {
        const auto library = ZRLibraryStoreCoordinator::defaultCoordinator();
        // No open library or no stored template leaves the endpoint unproxied.
        const QString proxyTemplate = library ? library->metadataValueForKey(QStringLiteral("ezproxy_url")) : QString();
        if (!proxyTemplate.isEmpty())
            return zr::wos::proxyHostEndpoint(endpoint, proxyTemplate);
    }
    return endpoint;
}

quint64 ZRSearchEngineOperationWOS::defaultPageSize() const
{
    const auto delegate = searchOperationDelegate();
    // The preference is text: " 25 " gives 25, while "abc" and an empty text give 0. Zero and
    // negative numbers both come back as 0, which parseResultRecords() takes as no page size of
    // its own.
    const qint64 size = delegate ? delegate->preferenceForKey(ZRSearchEngineWOS::batchSizeKey).toString().trimmed().toLongLong() : 0;
    return size > 0 ? static_cast<quint64>(size) : 0;
}

QString ZRSearchEngineOperationWOS::encodedQuery()
{
    const QString text = encodedQueryForTerm(parsedQuery());
    // The user's text stays the operation's query: the run details of this
    // batch hand it to the next one, which translates it afresh. Storing the
    // translation there would have the next batch translate a translation.
    {
        // Lets translatedQuery() be called from another thread while the operation runs. The
        // translation itself is done before the lock is taken.
        std::lock_guard lock(m_engineMutex);
        m_translatedQuery = text;
    }
    ZRLogInfo(QStringLiteral("WOS Query: %1").arg(text));
    return text;
}

QString ZRSearchEngineOperationWOS::translatedQuery() const
{
    std::lock_guard lock(m_engineMutex);
    return m_translatedQuery;
}

QString ZRSearchEngineOperationWOS::operatorStringForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    // Lower case matches the "or" that searchTermForTerm() writes into its own expressions.
    return ZRSearchEnginePluginOperation::operatorStringForTerm(term).toLower();
}

// Maps a term's field code to the tag the service searches by. Where the service offers no
// equivalent, a warning is registered and a related or wider tag is used, so the search still
// runs. searchTermForTerm() treats the results "PY", "LA", "DOI" and "ALL" specially, so a new tag
// here may need a branch there.
QString ZRSearchEngineOperationWOS::fieldCodeForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    // Upper-cased so that "ti" and "TI" find the same entry. A null term or one without a code
    // searches everywhere, without a warning.
    const QString code = term ? term->fieldCode().toUpper() : QString();
    if (code.isEmpty())
        return QStringLiteral("ALL");
    // Several codes share one tag: "KW" goes to "TS", "TA" to "SO", "DP" and "YR" to "PY", "ID" to
    // "UT". The codes listed here are translated silently; those below the table come with a
    // warning.
    static const QHash<QString, QString> tags{
        {QStringLiteral("ALL"), QStringLiteral("ALL")},
        {QStringLiteral("TI"), QStringLiteral("TI")},
        {QStringLiteral("LA"), QStringLiteral("LA")},
        {QStringLiteral("AU"), QStringLiteral("AU")},
        {QStringLiteral("AD"), QStringLiteral("AD")},
        {QStringLiteral("CI"), QStringLiteral("CI")},
        {QStringLiteral("CU"), QStringLiteral("CU")},
        {QStringLiteral("DOI"), QStringLiteral("DOI")},
        {QStringLiteral("OG"), QStringLiteral("OG")},
        {QStringLiteral("SG"), QStringLiteral("SG")},
        {QStringLiteral("GP"), QStringLiteral("GP")},
        {QStringLiteral("TS"), QStringLiteral("TS")},
        {QStringLiteral("KW"), QStringLiteral("TS")},
        {QStringLiteral("SO"), QStringLiteral("SO")},
        {QStringLiteral("TA"), QStringLiteral("SO")},
        {QStringLiteral("DP"), QStringLiteral("PY")},
        {QStringLiteral("YR"), QStringLiteral("PY")},
        {QStringLiteral("PY"), QStringLiteral("PY")},
        {QStringLiteral("UT"), QStringLiteral("UT")},
        {QStringLiteral("ID"), QStringLiteral("UT")},
    };
    if (const auto found = tags.constFind(code); found != tags.constEnd())
        return *found;
    if (code == QLatin1String("TIAB")) {
        registerWarning(wosOperationText("No support for searching on title+abstract (TIAB), searching title instead."));
        return QStringLiteral("TI");
    }
    // These narrower author codes all fall back to the general author tag, which can match more
    // records than the user asked for, hence the warning.
    if (code == QLatin1String("1AU") || code == QLatin1String("LAU") || code == QLatin1String("CORP")) {
        registerAuthorWarningForFieldCode(term);
        return QStringLiteral("AU");
    }
    // An unknown code widens the search to all fields instead of failing it.
    registerWarningForFieldCode(term);
    return QStringLiteral("ALL");
}

// Writes one term as "TAG=(value)", for example "PY=(2015)" for a "DP" term holding 2015. A term
// for all fields becomes three tagged searches joined by "or", and a DOI term is passed on without
// a tag.
QString ZRSearchEngineOperationWOS::searchTermForTerm(const std::shared_ptr<ZRQueryTerm>& term)
{
    if (!term)
        return QString();
    const QString raw = leftOperandText(term);
    QString tag = fieldCodeForTerm(term);
    // Canonicalizes the text where the term allows it. Otherwise the user's spelling goes out
    // unchanged.
    const auto folded = [&term](const QString& text) {
        return term->shouldCanonicalizeSearchTerm() ? zr::canonicalStringValueLowerCase(text, true) : text;
    };
    QString value;
    if (tag == QLatin1String("PY")) {
        const zr::YearRange range = zr::yearRangeValue(raw);
        // A negative location means that no year was found. The tag is changed along with the
        // value, so the term takes the "ALL" form at the end of the method.
        if (range.location < 0) {
            // A year field without a year: the words are searched everywhere.
            registerWarningForFieldCode(term);
            tag = QStringLiteral("ALL");
            value = folded(raw);
        } else {
            // A length other than 0 marks a range. It is narrowed to its first value: a location
            // of 2010 with a length of 5 searches "PY=(2010)" and tells the user so.
            if (range.length != 0) {
                registerWarning(wosOperationText("No support for date ranges (%1), searching for %2 instead.")
                                    .arg(raw, QString::number(range.location)));
            }
            value = QString::number(range.location);
        }
    } else if (tag == QLatin1String("LA")) {
        // Two-letter codes whose counterpart at the service differs. A pair without an entry is
        // sent as it is, so "fr" becomes "FR".
        static const QHash<QString, QString> languages{
            {QStringLiteral("NL"), QStringLiteral("DU")},
            {QStringLiteral("BG"), QStringLiteral("BU")},
            {QStringLiteral("ZH"), QStringLiteral("CI")},
            {QStringLiteral("DE"), QStringLiteral("GE")},
            {QStringLiteral("JP"), QStringLiteral("JA")},
            {QStringLiteral("RU"), QStringLiteral("RS")},
            {QStringLiteral("ES"), QStringLiteral("SP")},
        };
        // Cut to two letters before the lookup, so both a code and some full names work: "de" is
        // mapped to "GE", and "German" is cut to "GE" directly.
        const QString pair = zr::canonicalStringValueLowerCase(raw, true).left(2).toUpper();
        value = languages.value(pair, pair);
    } else if (tag == QLatin1String("DOI")) {
        // Returns before a tag is written: after the warning, the text enters the query as the
        // user typed it.
        registerWarning(wosOperationText("No support for DOI search."));
        return raw;
    } else {
        value = folded(raw);
    }
    // The single arg() call fills all three markers, so "cancer" gives "(TS=(cancer) or
    // TI=(cancer) or AU=(cancer))". The outer parentheses hold the alternatives together when the
    // term is combined with others.
    if (tag == QLatin1String("ALL"))
        return QStringLiteral("(TS=(%1) or TI=(%1) or AU=(%1))").arg(value);
    return tag + QStringLiteral("=(") + value + QLatin1Char(')');
}

QString ZRSearchEngineOperationWOS::selectedEdition() const
{
    const auto delegate = searchOperationDelegate();
    // The number is the tag that saveConfiguration() stores from the settings view, so the cases
    // below must stay in step with the tags used there. Text that is no number reads as 0.
    const qint64 number = delegate ? delegate->preferenceForKey(ZRSearchEngineWOS::editionKey).toString().trimmed().toLongLong() : 0;
    switch (number) {
    case 1:
        return QStringLiteral("SSCI");
    case 2:
        return QStringLiteral("AHCI");
    case 3:
        return QStringLiteral("IC");
    case 4:
        return QStringLiteral("CCR");
    // Covers 0, an unset preference and numbers without a case of their own.
    default:
        return QStringLiteral("SCI");
    }
}

// Fills the search template and wraps it in a request, or returns nothing when the query is
// missing or the address cannot be used. It sends nothing and sets no error; that is left to
// fetchInfoForQuery().
std::optional<ZRHTTPRequest> ZRSearchEngineOperationWOS::searchWOSRequestWithParameters(const QVariantMap& parameters) const
{
    // The key has to be present, but an empty query text is accepted.
    if (!parameters.contains(QStringLiteral("userQuery")))
        return std::nullopt;
    // The fallback applies when the key is absent. A value that is present but empty is sent
    // empty.
    const auto value = [&parameters](const char* key, const char* fallback) {
        const QString name = QString::fromLatin1(key);
        return parameters.contains(name) ? parameters.value(name).toString() : QString::fromLatin1(fallback);
    };
    // The order must follow the placeholders in the "SearchWOS" template, because
    // filledSOAPTemplate() replaces them by position. Adding, dropping or moving a value means
    // changing the template too.
    const QStringList values{value("databaseId", "WOS"), value("userQuery", ""), value("collection", "WOS"),
        value("edition", "SCI"), value("firstRecord", "1"), value("count", "10"), QStringLiteral("RS"),
        QStringLiteral("D")};
    const QString body = zr::wos::filledSOAPTemplate(zr::wos::soapTemplate(QStringLiteral("SearchWOS")), values);
    const QUrl url(baseURL(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // The address may come from the user's settings, so it is tested before use: strict parsing, a
    // host, and http or https as the scheme.
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return std::nullopt;
    // Returned as the base type. Nothing is lost by that, since ZRSOAPRequest declares no data of
    // its own.
    return ZRSOAPRequest::requestWithURL(url, QString(), body);
}

// Returns the answer itself first, followed by the documents found as escaped text inside it. A
// null answer or one without a root gives an empty list. fetchInfoForQuery() relies on the order
// when it takes the first count and the first fault.
QList<ZRXMLDocument> ZRSearchEngineOperationWOS::answerDocuments(const ZRXMLDocument& answer)
{
    QList<ZRXMLDocument> documents;
    if (answer.isNull() || answer.rootElement().isNull())
        return documents;
    documents.append(answer);
    // Markup the service wrote as the text of one element: read on its own,
    // so what it holds never mixes with the envelope around it. Only this one
    // level is read; markup escaped inside it stays text.
    static const QRegularExpression declaration(QStringLiteral("^\\s*<\\?xml[^>]*\\?>"));
    // Picks elements that have no child elements and whose text, after leading blanks, begins with
    // "<".
    const QList<ZRXMLNode> leaves
        = answer.rootElement().nodesForXPath(QStringLiteral("//*[not(*)][starts-with(normalize-space(.), '<')]"));
    for (const ZRXMLNode& leaf : leaves) {
        // The list already holds the answer, so the loop stops at 17 entries: the answer and 16
        // embedded documents.
        if (documents.size() > wosMaximumEmbeddedDocuments)
            break;
        QString text = leaf.stringValue();
        // An XML declaration may stand only at the very start of a document, and the wrapper added
        // below would push it inside, making the text unreadable.
        text.remove(declaration);
        ZRError error;
        // The wrapper supplies a single root, so text holding several elements side by side parses
        // as well.
        const ZRXMLDocument embedded = ZRXMLDocument::fromString(
            QStringLiteral("<embedded>") + text + QStringLiteral("</embedded>"), ZRXMLDocument::NoParseOptions, &error);
        if (embedded.isNull() || embedded.rootElement().isNull()) {
            ZRLogInfo(QStringLiteral("Escaped markup in a WOS answer does not parse: %1").arg(error.localizedDescription()));
            // One unreadable piece is skipped; the rest of the answer is still used.
            continue;
        }
        documents.append(embedded);
    }
    return documents;
}

// Sorts a fault by phrases in its text into an error the user can act on. The order of the tests
// matters: the plain "error" comes last because more specific faults may contain the word too.
// "Authentication error", for example, must reach the branch that drops the session.
void ZRSearchEngineOperationWOS::reportFault(const QString& faultText)
{
    const QString fault = faultText.toLower();
    // A fault may quote the session it refers to; the log never holds it.
    QString logged = faultText.left(1024);
    if (const auto engine = sessionEngine()) {
        // The stored cookie value is wrapped in quotes, while a fault may give the identifier
        // bare, so the quotes are removed before it is masked.
        const QString session = engine->sessionCookie().remove(QLatin1Char('"'));
        if (!session.isEmpty())
            logged.replace(session, QStringLiteral("***"), Qt::CaseInsensitive);
    }
    ZRError error;
    if (fault.contains(QLatin1String("unauthorized edition")) || fault.contains(QLatin1String("no valid scope"))) {
        error = ZRError::errorWithSender(className(), 1005,
            wosOperationText("Access Denied. You are not authorized to use this search edition of Web of Science, try one "
                             "of the others."));
    } else if (fault.contains(QLatin1String("not authorized for product"))) {
        error = ZRError::errorWithSender(className(), 1005, wosAccessMessage());
        // The error reaches the caller of the search, and the alert reaches the user directly,
        // unless it was switched off.
        wosQueueAccessAlert(error.localizedDescription());
    } else if (fault.contains(QLatin1String("authentication"))) {
        error = ZRError::errorWithSender(
            className(), 1006, wosOperationText("Access Denied. Tomely failed to authenticate with Web of Science."));
        // The service no longer knows the session: the next search signs in
        // afresh instead of failing alike.
        if (const auto engine = sessionEngine())
            engine->setSessionCookie(QString());
    } else if (fault.contains(QLatin1String("invalid content was found starting with element"))) {
        error = ZRError::errorWithSender(className(), 1004,
            QStringLiteral("Invalid query -- please contact ")
                + zr::web::configuredValueOr(zr::wos::makerSupportEmailKey, QStringLiteral("support@halvorsek.com")));
    } else if (fault.contains(QLatin1String("error"))) {
        error = ZRError::errorWithSender(
            className(), -500, wosOperationText("An unknown error occurred. Please try again later."));
    } else {
        // A text matching none of the phrases is not treated as a failure: no error is set and
        // nothing is logged.
        return;
    }
    ZRLogInfo(QStringLiteral("ERROR: %1").arg(logged));
    setError(error);
}

// Runs the whole exchange and blocks until it ends: session, request, reading, count and fault. It
// returns the documents for parseResultRecords(), or an empty variant when the operation was
// cancelled or an error was set.
QVariant ZRSearchEngineOperationWOS::fetchInfoForQuery()
{
    const auto engine = sessionEngine();
    if (!engine) {
        setError(zr::webapi::serviceUnavailableError(className()));
        return {};
    }
    // The session lives in the engine, so later operations of the same engine reuse it and skip
    // the sign-in.
    if (engine->sessionCookie().isEmpty()) {
        ZRError error;
        if (!engine->authenticateWithError(&error)) {
            setError(error);
            return {};
        }
    }
    // The service counts records from 1 and the operation from 0: offset 0 asks for record 1,
    // offset 20 for record 21. The database and collection are left out here and take their
    // fallback, "WOS".
    const QVariantMap parameters{
        {QStringLiteral("userQuery"), encodedQuery()},
        {QStringLiteral("edition"), selectedEdition()},
        {QStringLiteral("firstRecord"), QVariant::fromValue(offset() + 1)},
        {QStringLiteral("count"), QVariant::fromValue(defaultPageSize())},
    };
    std::optional<ZRHTTPRequest> request = searchWOSRequestWithParameters(parameters);
    if (!request) {
        setError(zr::webapi::urlNotCreatedError(className()));
        return {};
    }
    // The session cookie is set by hand from the engine below; the shared jar must not add cookies
    // of its own.
    request->usesCookieJar = false;
    // Asked for only now, because a sign-in just above may have stored a new session.
    if (const auto fields = engine->cookie()) {
        for (const auto& [name, value] : *fields)
            request->setHeader(name, value);
    }
    const ZRHTTPResult result = zr::wos::sendSOAPRequest(*request);
    // The call above blocks, so a cancellation may have come in meanwhile. The answer is then
    // dropped without an error.
    if (isCancelled())
        return {};
    // User name, password and query part are cut from the address before it goes to the log.
    const QString summary = QStringLiteral("%1 (%2 -> %3)")
                                .arg(request->url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery),
                                    result.hasResponse ? QString::number(result.response.statusCode())
                                                       : QStringLiteral("no answer"),
                                    result.error.isNull() ? QStringLiteral("no error")
                                                          : result.error.localizedDescription());
    // The test is for data, not for the status, because SOAP 1.1 sends its faults with status 500
    // and the explanation in the body.
    if (result.data.isEmpty()) {
        ZRLogInfo(QStringLiteral("Could not fetch WOS data from %1").arg(summary));
        setError(zr::webapi::serviceUnavailableError(className()));
        return {};
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(result.data);
    ZRError repair;
    // A transfer that ended with an error, or bytes that are not UTF-8, leave the document null,
    // so they share the handling of markup that does not parse.
    const ZRXMLDocument document = decoder.hasError() || !result.error.isNull()
        ? ZRXMLDocument()
        : ZRXMLDocument::fromString(text, ZRXMLDocument::Tidy, nullptr, &repair);
    if (document.isNull() || document.rootElement().isNull()) {
        ZRLogInfo(QStringLiteral("The WOS answer of %1 does not parse").arg(summary));
        setError(zr::webapi::serviceUnavailableError(className()));
        return {};
    }
    const QList<ZRXMLDocument> documents = answerDocuments(document);
    // Kept optional to tell a stated count of 0 from no count at all.
    std::optional<QString> count;
    std::optional<QString> fault;
    for (const ZRXMLDocument& part : documents) {
        // The first document that states a value wins, which puts the envelope before the markup
        // embedded in it.
        const QList<ZRXMLNode> counts = part.rootElement().nodesForXPath(QStringLiteral("//") + wosStep("recordsFound"));
        if (!count && !counts.isEmpty())
            count = counts.first().stringValue().trimmed();
        // SOAP 1.1 leaves the children of a fault unqualified, so the plain name is enough here.
        const QList<ZRXMLNode> faults = part.rootElement().nodesForXPath(QStringLiteral("//faultstring"));
        if (!fault && !faults.isEmpty())
            fault = faults.first().stringValue();
    }
    // What the lenient reader had to mend and that states neither a count
    // nor a fault is a cut-off or garbled answer, not a search without hits.
    if (!repair.isNull() && !count && !fault) {
        ZRLogInfo(QStringLiteral("The WOS answer of %1 is incomplete").arg(summary));
        setError(zr::webapi::serviceUnavailableError(className()));
        return {};
    }
    qint64 total = 0;
    if (count) {
        // A count that is no whole number is no answer to rely on.
        static const QRegularExpression digits(QStringLiteral("^[0-9]{1,18}$"));
        // At most 18 digits always fit into 64 bits. "1204" passes; "1,204", "-1" and an empty
        // text do not.
        if (!digits.match(*count).hasMatch()) {
            ZRLogInfo(QStringLiteral("The WOS answer of %1 gives no usable count").arg(summary));
            setError(zr::webapi::serviceUnavailableError(className()));
            return {};
        }
        total = zr::webapi::clampedTotal(*count);
    }
    setTotalResultCount(total);
    // A fault counts only when there are no hits, so records that did arrive are not discarded
    // because of it. The documents are returned in either case.
    if (total == 0 && fault)
        reportFault(*fault);
    return QVariant::fromValue(documents);
}

void ZRSearchEngineOperationWOS::parseResultRecords(const QVariant& records)
{
    QList<ZRXMLNode> elements;
    // Accepts the list that fetchInfoForQuery() returns as well as a single document.
    const QList<ZRXMLDocument> documents = records.canConvert<QList<ZRXMLDocument>>()
        ? records.value<QList<ZRXMLDocument>>()
        : QList<ZRXMLDocument>{records.value<ZRXMLDocument>()};
    for (const ZRXMLDocument& document : documents) {
        if (document.isNull() || document.rootElement().isNull())
            continue;
        // Searched at any depth, since the records may sit inside the envelope or inside an
        // embedded document.
        elements += document.rootElement().nodesForXPath(QStringLiteral("//") + wosStep("records"));
    }
    const quint64 pageSize = defaultPageSize();
    // Takes the smaller of the page size and the fixed maximum; a page size of 0 means the
    // maximum. The comparison is made on unsigned values before the cast, so a huge preference
    // cannot turn negative.
    const qsizetype limit = pageSize > 0 && pageSize < quint64(zr::wos::maximumRecordsPerAnswer)
        ? static_cast<qsizetype>(pageSize)
        : zr::wos::maximumRecordsPerAnswer;
    zr::webapi::appendParsedRecords(*this, elements, limit);
}

std::shared_ptr<ZRPublication> ZRSearchEngineOperationWOS::parseResultRecord(const QVariant& record)
{
    // The 90 is the quality the engine sets for itself in setupPlugin(); readRecord() receives it
    // through the helper.
    return zr::webapi::readResultRecord(*this, record, 90, &ZRSearchEngineOperationWOS::readRecord);
}

// Builds a publication from the direct children of one record. Parts that are absent leave their
// fields alone, so a sparse record still gives a publication.
std::shared_ptr<ZRPublication> ZRSearchEngineOperationWOS::readRecord(const ZRXMLElement& record, qint64 quality)
{
    auto publication = zr::webapi::newResultRecord(quality);
    ZRPublication& p = *publication;
    p.setTempURLDict({});
    const QString child = QStringLiteral("./");

    const QList<ZRXMLNode> uids = record.nodesForXPath(child + wosStep("uid"));
    if (!uids.isEmpty()) {
        // The accession number without its prefix serves both as the repository identifier and as
        // the key in the link to the full record.
        const QString accession = wosAccessionNumber(uids.first().stringValue().trimmed());
        if (!accession.isEmpty()) {
            zr::webapi::insertTempRepositoryID(p, ZRRepositoryIDSourceWOS, accession);
            zr::webapi::insertTempURL(p, ZRRepositoryIDSourceWOS, zr::wos::fullRecordAddress(accession));
        }
    }
    const QList<ZRXMLNode> titles = record.nodesForXPath(child + wosStep("title") + QLatin1Char('/') + wosStep("value"));
    if (!titles.isEmpty())
        p.setAttributedTitle(ZRAttributedString(wosTitleCased(titles.first().stringValue())));

    // A copy: the title put into it takes effect through setTempBundleDict() after the loop.
    QVariantMap container = p.tempBundleDict();
    QString year;
    QString month;
    for (const auto& [label, value] : wosLabelledValues(record, "source")) {
        if (label == QLatin1String("SourceTitle")) {
            container.insert(QStringLiteral("title"), wosTitleCased(value));
        } else if (label == QLatin1String("Pages")) {
            const QStringList parts = value.split(QLatin1Char('-'));
            // "12-19" gives start page 12 and end page 19. Text with no hyphen or several, such as
            // "S1-12-S1-19", does not split into two parts and is stored whole below.
            if (parts.size() == 2) {
                p.setStartpage(parts.at(0));
                p.setEndpage(parts.at(1));
            }
            // Also reached by a lone "-", which splits into two empty parts. The article number
            // further down may replace such a value.
            if (p.startpage().isEmpty())
                p.setPages(value);
        } else if (label == QLatin1String("Issue")) {
            p.setNumber(value);
        } else if (label == QLatin1String("Volume")) {
            p.setVolume(value);
        } else if (label == QLatin1String("Published.BiblioDate")) {
            // The index is 0 for text that is not a plain month abbreviation; the record then gets
            // no month.
            if (const int index = monthIndexForString(value); index > 0)
                month = QString::number(index);
        } else if (label == QLatin1String("Published.BiblioYear")) {
            year = value;
        }
    }
    // The year first: a month alone would date the record in this year.
    if (!year.isEmpty())
        p.setYear(year);
    if (!month.isEmpty())
        p.setMonth(month);
    p.setTempBundleDict(container);

    // Must run after the "source" loop, because the article number is used only if that loop found
    // no pages.
    for (const auto& [label, value] : wosLabelledValues(record, "other")) {
        if (label == QLatin1String("Identifier.Doi")) {
            p.setDoi(value);
        } else if (label == QLatin1String("Identifier.Issn")) {
            p.setIssn(value);
        } else if (label == QLatin1String("Identifier.article_no")) {
            const QString pages = p.pages();
            if (pages.isEmpty() || pages == QLatin1String("-")) {
                static const QLatin1String marker("ARTN ");
                // "ARTN 045101" gives "045101"; a value without the marker is taken whole.
                const qsizetype at = value.indexOf(marker);
                p.setPages(at < 0 ? value : value.mid(at + marker.size()));
            }
        }
    }
    zr::webapi::appendParsedNames(p, record.nodesForXPath(child + wosStep("authors") + QLatin1Char('/') + wosStep("value")));
    const QList<ZRXMLNode> keywordNodes
        = record.nodesForXPath(child + wosStep("keywords") + QLatin1Char('/') + wosStep("value"));
    if (!keywordNodes.isEmpty()) {
        // New keywords are added behind those already present, and the extended copy is written
        // back.
        QVariantList keywords = p.tempKeywordArray();
        keywords.reserve(keywords.size() + keywordNodes.size());
        for (const ZRXMLNode& node : keywordNodes)
            keywords.append(ZRKeyword::tempKeywordDictionaryWithName(node.stringValue(), 0));
        p.setTempKeywordArray(keywords);
    }
    return publication;
}

int ZRSearchEngineOperationWOS::monthIndexForString(const QString& text)
{
    static const QStringList months{QStringLiteral("JAN"), QStringLiteral("FEB"), QStringLiteral("MAR"),
        QStringLiteral("APR"), QStringLiteral("MAY"), QStringLiteral("JUN"), QStringLiteral("JUL"), QStringLiteral("AUG"),
        QStringLiteral("SEP"), QStringLiteral("OCT"), QStringLiteral("NOV"), QStringLiteral("DEC")};
    // Matches the whole text in capitals: "MAR" is found at 2 and gives 3. "Mar", "MAR 15" and
    // "JAN-FEB" are not found, and -1 + 1 gives the 0 that readRecord() takes as no month.
    return static_cast<int>(months.indexOf(text) + 1);
}
