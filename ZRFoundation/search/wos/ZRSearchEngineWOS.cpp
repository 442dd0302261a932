/*
 * Holds the session with the service and the settings of the search, and creates the operations
 * that run it. authenticateWithError() obtains a session identifier and stores it, operations send
 * it through cookie(), and closeSessionWithError() ends it, at the latest when the application
 * quits. m_sessionCallMutex lets one sign-in or closing run at a time, while m_sessionMutex guards
 * just the stored text, so reading it does not wait for the network. The functions in zr::wos
 * supply addresses, templates and the sending of requests, which the operation uses too.
 */
#include "ZRFoundation/search/wos/ZRSearchEngineWOS.h"

#include "ZRFoundation/controllers/sync/ZRSyncEventSources.h"
#include "ZRFoundation/files/ZRNetworkStatusController.h"
#include "ZRFoundation/files/web/ZRWebServiceConfiguration.h"
#include "ZRFoundation/foundation/ZRBundle.h"
#include "ZRFoundation/model/object/ZRModelNotifications.h"
#include "ZRFoundation/search/sru/ZRSearchEngineSRU.h"
#include "ZRFoundation/search/webapi/ZRWebAPIEngineSupport.h"
#include "ZRFoundation/search/wos/ZRSOAPRequest.h"
#include "platform/core/ZRLocked.h"
#include "platform/core/ZRLog.h"
#include "platform/http/ZRHTTPClient.h"
#include "platform/xml/ZRXMLElement.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringDecoder>

namespace {

// Used when the configuration names no host.
const QString wosDefaultServiceHost = QStringLiteral("search.webofknowledge.com");
const QString wosDefaultGatewayHost = QStringLiteral("gateway.webofknowledge.com");
const QString wosDefaultWebsiteHost = QStringLiteral("www.webofknowledge.com");

// Guards the presenter below, which may be installed on one thread and fetched on another.
std::mutex wosPresenterMutex;
zr::wos::AccessAlertPresenter wosAccessAlertPresenter;

// The session errors carry their description only, as the service's own
// wording; they are not localized.
void wosSetSessionError(ZRError* error, qint64 code, const char* description)
{
    // Callers with no interest in the reason pass null, as tomelyWillQuit() does.
    if (error)
        *error = ZRError(ZRSearchEngineWOSErrorDomain, code, QString::fromLatin1(description));
}

// An endpoint text as an address the HTTP layer may send to; none when the
// text forms no http or https address with a host.
std::optional<QUrl> wosEndpointURL(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // A text such as "example.org/auth" has neither scheme nor host and is refused. The operation
    // applies the same rule to the search address.
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return std::nullopt;
    return url;
}

// The log line of a session call: the address, the status and the error;
// never the request or the answer, which carry the session identifier.
QString wosCallSummary(const QUrl& url, const ZRHTTPResult& result)
{
    return QStringLiteral("%1 (%2 -> %3)")
        .arg(url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery),
            result.hasResponse ? QString::number(result.response.statusCode()) : QStringLiteral("no answer"),
            result.error.isNull() ? QStringLiteral("no error") : result.error.localizedDescription());
}

// A UTF-8 text, or none for bytes that do not decode.
std::optional<QString> wosDecodedText(const QByteArray& data)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(data);
    // Tested after decoding, since the decoder notes bad bytes as it meets them.
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// A character that may stand in a cookie value sent back to the service: no
// control characters, blanks, separators or quotes, which could end the
// value or the header it travels in.
bool wosIsCookieValueCharacter(QChar c)
{
    const char16_t u = c.unicode();
    // Both bounds are exclusive, which leaves 0x21 to 0x7e: printable ASCII without the blank. The
    // tests on the right take out the characters that have a meaning in a cookie header.
    return u > 0x20 && u < 0x7f && u != '"' && u != ';' && u != ',' && u != '\\';
}

// The answer of a session call read as a document (leniently); none, with the
// reason logged and the error set, when no data came (`missingCode`), when it
// is no UTF-8 (`missingCode` too) or when it does not parse (3).
std::optional<ZRXMLDocument> wosSessionAnswer(
    const QUrl& url, const ZRHTTPResult& result, ZRError* error, qint64 missingCode, const char* missingDescription)
{
    // The caller chooses the code so that the two calls can be told apart: 2 for signing in, 9 for
    // closing.
    if (result.data.isEmpty()) {
        ZRLogInfo(QStringLiteral("No WOS authentication data received %1").arg(wosCallSummary(url, result)));
        wosSetSessionError(error, missingCode, missingDescription);
        return std::nullopt;
    }
    const std::optional<QString> text = wosDecodedText(result.data);
    if (!text) {
        ZRLogInfo(QStringLiteral("Unexpected WOS authentication response from %1").arg(wosCallSummary(url, result)));
        wosSetSessionError(error, missingCode, missingDescription);
        return std::nullopt;
    }
    // Markup the reader could mend is accepted here without notice, so the caller has to check
    // what the document says.
    ZRXMLDocument document = ZRXMLDocument::fromString(*text, ZRXMLDocument::Tidy);
    if (document.isNull() || document.rootElement().isNull()) {
        ZRLogInfo(QStringLiteral("Unexpected WOS authentication response from %1").arg(wosCallSummary(url, result)));
        wosSetSessionError(error, 3, "Authentication failed");
        return std::nullopt;
    }
    return document;
}

bool wosIsUsableSessionIdentifier(const QString& identifier)
{
    // The empty text needs its own test because all_of() over no characters is true. An accepted
    // identifier is pure ASCII, so its length is also its size in bytes when sent.
    return !identifier.isEmpty() && identifier.size() <= zr::wos::maximumSessionIdentifierSize
        && std::all_of(identifier.begin(), identifier.end(), wosIsCookieValueCharacter);
}

} // namespace

// --- Addresses and configuration

QString zr::wos::builtInAuthenticationEndpoint()
{
    return zr::web::serviceAddress(zr::web::configuredValueOr(serviceHostKey, wosDefaultServiceHost), authenticationPath);
}

QString zr::wos::builtInSearchEndpoint()
{
    return zr::web::serviceAddress(zr::web::configuredValueOr(serviceHostKey, wosDefaultServiceHost), searchPath);
}

QString zr::wos::fullRecordAddress(const QString& accessionNumber)
{
    // The address must end with "KeyUT=", because the accession number is appended directly behind
    // it.
    const QString path = QStringLiteral(
        "/gateway/Gateway.cgi?GWVersion=2&SrcAuth=halvorsek&SrcApp=Tomely&DestLinkType=FullRecord&DestApp=WOS&KeyUT=");
    return zr::web::serviceAddress(zr::web::configuredValueOr(gatewayHostKey, wosDefaultGatewayHost), path)
        + zr::webapi::queryValue(accessionNumber);
}

QString zr::wos::proxyHostEndpoint(const QString& endpoint, const QString& proxyTemplate)
{
    const QString proxied = ZRSearchEngineOperationJSTOR::proxiedEndpoint(endpoint, proxyTemplate);
    // An unchanged address means that no proxy was applied, so it is returned without being parsed
    // and written anew.
    if (proxied == endpoint)
        return endpoint;
    // The proxied host keeps the endpoint's own scheme and port.
    QUrl url(proxied);
    const QUrl plain(endpoint);
    url.setScheme(plain.scheme());
    // Without an explicit port in the endpoint, port() is -1, and setting that removes a port the
    // proxied address brought along.
    url.setPort(plain.port());
    return url.toString(QUrl::FullyEncoded);
}

void zr::wos::setAccessAlertPresenter(AccessAlertPresenter presenter)
{
    std::lock_guard lock(wosPresenterMutex);
    wosAccessAlertPresenter = std::move(presenter);
}

zr::wos::AccessAlertPresenter zr::wos::accessAlertPresenter()
{
    std::lock_guard lock(wosPresenterMutex);
    // Returns a copy, so the presenter is called after the lock is released and may itself install
    // another one.
    return wosAccessAlertPresenter;
}

QString zr::wos::soapTemplate(const QString& name)
{
    const QString path = ZRBundle::resourcesBundle()->pathForResource(name, QStringLiteral("txt"), QStringLiteral("Soap"));
    QFile file(path);
    // A resource that is missing or cannot be opened gives an empty text, not an error.
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

ZRHTTPResult zr::wos::sendSOAPRequest(ZRHTTPRequest request)
{
    // The request is taken by value, so the limits are set on a copy and replace whatever the
    // caller had chosen. Searching, signing in and closing all pass through here and share the
    // same bounds.
    request.maximumBodySize = zr::wos::maximumAnswerSize;
    request.maximumDuration = std::chrono::minutes(2);
    return zr::http::send(request);
}

// --- Engine

ZRSearchEngineWOS::~ZRSearchEngineWOS()
{
    // Ends the registration made in setupPlugin(), which was entered under this same pointer.
    ZRNotificationCenter::defaultCenter().removeObserver(this);
}

QString ZRSearchEngineWOS::className() const
{
    return QStringLiteral("ZRSearchEngineWOS");
}

QString ZRSearchEngineWOS::name() const
{
    return QStringLiteral("Web of Science");
}

QString ZRSearchEngineWOS::pluginOperationClass() const
{
    return QStringLiteral("ZRSearchEngineOperationWOS");
}

void ZRSearchEngineWOS::setupPlugin()
{
    // The base class sets up first, and the values below are then set on top.
    ZRSearchEnginePlugin::setupPlugin();
    setAbbreviation(QCoreApplication::translate("ZRSearchEngineWOS", "WoS"));
    setIdentifier(ZRRepositoryIDSourceWOS);
    setWebsite(QUrl(zr::web::serviceAddress(zr::web::configuredValueOr(zr::wos::websiteHostKey, wosDefaultWebsiteHost),
                        QStringLiteral("/")))
            .host());
    setQuality(90);
    // The observer holds the engine weakly. A strong pointer would keep it alive through the
    // notification center, and the destructor that removes the observer would not run.
    // weak_from_this() needs an engine already owned by a shared_ptr, so this method must not be
    // called from a constructor.
    const std::weak_ptr<ZRPlugin> weakEngine = weak_from_this();
    ZRNotificationCenter::defaultCenter().addObserver(
        this, ZRTomelyQuitNotification, QVariant(), [weakEngine](const ZRNotification& notification) {
            if (const auto engine = std::dynamic_pointer_cast<ZRSearchEngineWOS>(weakEngine.lock()))
                engine->tomelyWillQuit(notification);
        });
}

void ZRSearchEngineWOS::registerPrefs()
{
    // Defaults are stored as text because they are parsed on use. The edition "0" leads to "SCI"
    // in the operation's selectedEdition(), and the custom addresses start out as the built-in
    // ones, which gives the user a complete address to edit.
    ZRSearchEnginePlugin::registerPrefs();
    zr::webapi::registerDefaultPreference(*this, batchSizeKey, QStringLiteral("20"));
    zr::webapi::registerDefaultPreference(*this, useProxyKey, QStringLiteral("NO"));
    zr::webapi::registerDefaultPreference(*this, editionKey, QStringLiteral("0"));
    zr::webapi::registerDefaultPreference(*this, useCustomURLKey, QStringLiteral("NO"));
    zr::webapi::registerDefaultPreference(*this, customURLKey, zr::wos::builtInSearchEndpoint());
    zr::webapi::registerDefaultPreference(*this, customAuthenticationURLKey, zr::wos::builtInAuthenticationEndpoint());
}

bool ZRSearchEngineWOS::boolPreference(const QString& key) const
{
    return zr::xml::startsWithTruth(preferenceForKey(key));
}

QString ZRSearchEngineWOS::authBaseURL() const
{
    if (boolPreference(useCustomURLKey)) {
        const QString custom = preferenceForKey(customAuthenticationURLKey);
        if (!custom.isEmpty()) {
            // An unusable address is logged and still returned, so authenticateWithError() fails
            // with code 1 instead of silently signing in somewhere the user did not choose.
            if (!wosEndpointURL(custom))
                ZRLogInfo(QStringLiteral("Can't convert custom authentication url to usable address (%1)").arg(custom));
            return custom;
        }
    }
    return zr::wos::builtInAuthenticationEndpoint();
}

QString ZRSearchEngineWOS::sessionCookie() const
{
    // Returns a copy. An empty text means that no session is open.
    return zr::lockedValue(m_sessionMutex, m_sessionCookie);
}

void ZRSearchEngineWOS::setSessionCookie(const QString& cookie)
{
    zr::setLockedValue(m_sessionMutex, m_sessionCookie, cookie);
}

std::optional<QList<QPair<QByteArray, QByteArray>>> ZRSearchEngineWOS::cookie() const
{
    const QString session = sessionCookie();
    if (session.isEmpty())
        return std::nullopt;
    // The stored value already carries its quotes, so the field reads SID="abc123". Having no
    // session gives no list at all, which closeSessionWithError() uses to report that nothing was
    // open.
    return QList<QPair<QByteArray, QByteArray>>{{QByteArray("Cookie"), "SID=" + session.toUtf8()}};
}

// Signs in and stores the session, but only after the identifier in the body has been confirmed by
// a cookie header. A failure leaves the stored session as it was. The error codes tell the causes
// apart, although most share one description.
bool ZRSearchEngineWOS::authenticateWithError(ZRError* error)
{
    // Held for the whole exchange, so signing in and closing cannot overlap.
    std::lock_guard call(m_sessionCallMutex);
    const QString soapTemplate = zr::wos::soapTemplate(QStringLiteral("AuthenticateWOS"));
    const std::optional<QUrl> url = wosEndpointURL(authBaseURL());
    if (!url) {
        wosSetSessionError(error, 1, "Invalid authentication URL");
        return false;
    }
    // The template is sent as it stands, since signing in has no values to fill in.
    ZRHTTPRequest request = ZRSOAPRequest::requestWithURL(*url, QString(), soapTemplate);
    // The session identifier is kept here, not in the shared cookie jar.
    request.usesCookieJar = false;
    const ZRHTTPResult result = zr::wos::sendSOAPRequest(request);
    const std::optional<ZRXMLDocument> document = wosSessionAnswer(*url, result, error, 2, "Authentication failed");
    if (!document)
        return false;
    const QList<ZRXMLNode> faults = document->nodesForXPath(QStringLiteral("//faultstring"));
    if (!faults.isEmpty()) {
        const QString fault = faults.first().stringValue();
        ZRLogInfo(QStringLiteral("WOS authentication refused by %1").arg(wosCallSummary(*url, result)));
        // Keeps an address the service does not know (4) apart from other refusals (5).
        if (fault.contains(QLatin1String("No matches returned for IP"), Qt::CaseInsensitive))
            wosSetSessionError(error, 4, "Authentication failed");
        else
            wosSetSessionError(error, 5, "Authentication failed");
        return false;
    }
    // SOAP services differ in whether they qualify the answer's elements.
    const QList<ZRXMLNode> returns = document->nodesForXPath(QStringLiteral("//*[local-name()='return']"));
    const QString identifier = returns.isEmpty() ? QString() : returns.first().stringValue().trimmed();
    // The identifier will be written into a request header, so it is checked before it is stored.
    if (!wosIsUsableSessionIdentifier(identifier)) {
        ZRLogInfo(QStringLiteral("WARNING! Web of Science authentication failed due to unexpected response body: %1")
                      .arg(wosCallSummary(*url, result)));
        wosSetSessionError(error, 10, "Authentication failed");
        return false;
    }
    QList<QByteArray> cookieHeaders;
    // An answer may carry several Set-Cookie headers, and HTTP header names ignore case, so all of
    // them are gathered.
    for (const auto& [name, value] : result.response.headers()) {
        if (name.compare("Set-Cookie", Qt::CaseInsensitive) == 0)
            cookieHeaders.append(value);
    }
    if (cookieHeaders.isEmpty()) {
        wosSetSessionError(error, 7, "Authentication failed");
        return false;
    }
    // One header of acceptable size must contain the identifier from the body, whatever its case:
    // "abc123" is confirmed by SID="ABC123". Longer headers are passed over without being
    // searched.
    const bool carriesIdentifier = std::any_of(cookieHeaders.begin(), cookieHeaders.end(), [&](const QByteArray& header) {
        return header.size() <= zr::wos::maximumCookieHeaderSize
            && QString::fromLatin1(header).contains(identifier, Qt::CaseInsensitive);
    });
    if (!carriesIdentifier) {
        wosSetSessionError(error, 6, "Authentication failed");
        return false;
    }
    // Stored in the quoted form in which cookie() sends it. The operation's reportFault() strips
    // the quotes again to mask the identifier in its log.
    setSessionCookie(QLatin1Char('"') + identifier + QLatin1Char('"'));
    return true;
}

bool ZRSearchEngineWOS::closeSessionWithError(ZRError* error)
{
    std::lock_guard call(m_sessionCallMutex);
    // Read under the call lock, so a sign-in cannot replace the session between this point and the
    // clearing below.
    const std::optional<QList<QPair<QByteArray, QByteArray>>> fields = cookie();
    if (!fields) {
        wosSetSessionError(error, 8, "Could not close Web of Science session because no session was open.");
        return false;
    }
    const QString soapTemplate = zr::wos::soapTemplate(QStringLiteral("CloseSessionWOS"));
    const std::optional<QUrl> url = wosEndpointURL(authBaseURL());
    if (!url) {
        wosSetSessionError(error, 1, "Invalid authentication URL");
        return false;
    }
    ZRHTTPRequest request = ZRSOAPRequest::requestWithURL(*url, QString(), soapTemplate);
    request.usesCookieJar = false;
    // The request has to carry the session, as the template is sent without any value filled in.
    for (const auto& [name, value] : *fields)
        request.setHeader(name, value);
    const ZRHTTPResult result = zr::wos::sendSOAPRequest(request);
    // Tests whether a readable answer came back, not what it says. If none did, the session stays
    // stored and closing can be tried again.
    if (!wosSessionAnswer(*url, result, error, 9, "Closing session failed"))
        return false;
    setSessionCookie(QString());
    return true;
}

void ZRSearchEngineWOS::tomelyWillQuit(const ZRNotification& notification)
{
    static_cast<void>(notification);
    if (sessionCookie().isEmpty())
        return;
    // Without a network the call could not succeed and would just hold up quitting.
    if (!ZRNetworkStatusController::sharedNetworkStatusController()->networkIsReachable())
        return;
    // Blocks until the answer or the time limit of sendSOAPRequest(). The result is ignored, since
    // nothing could be done about a failure at this point.
    closeSessionWithError(nullptr);
}

// --- Settings view

std::shared_ptr<ZRSearchEngineWOSSettingsView> ZRSearchEngineWOS::wosSettingsView() const
{
    // Null while no view is loaded or when it is of another type; the callers below then do
    // nothing.
    return std::dynamic_pointer_cast<ZRSearchEngineWOSSettingsView>(loadedSettingsView());
}

void ZRSearchEngineWOS::restoreConfiguration()
{
    const auto view = wosSettingsView();
    if (!view)
        return;
    view->batchSizeText = preferenceForKey(batchSizeKey);
    // The stepper takes its number from the text beside it, so "20" gives 20 and text that is no
    // number gives 0.
    view->batchSizeStepperValue = view->batchSizeText.trimmed().toLongLong();
    view->selectedEditionTag = preferenceForKey(editionKey).trimmed().toLongLong();
    view->useProxyChecked = boolPreference(useProxyKey);
    view->useCustomURLChecked = boolPreference(useCustomURLKey);
    view->customURLText = preferenceForKey(customURLKey);
    view->customAuthenticationURLText = preferenceForKey(customAuthenticationURLKey);
    // Derived from the check box and not stored on its own; toggleCustomURLCheckBox() keeps the
    // two in step later.
    view->customURLFieldsEnabled = view->useCustomURLChecked;
}

void ZRSearchEngineWOS::saveConfiguration()
{
    const auto view = wosSettingsView();
    if (!view)
        return;
    // Values are stored as entered. An unusable address shows up when it is next used, and an
    // unusable batch size reads as 0 in defaultPageSize().
    setPreference(view->batchSizeText, batchSizeKey);
    // Written as "1" or "0" while the registered default is "NO"; both forms are read by the same
    // truth test.
    setPreference(view->useProxyChecked ? QStringLiteral("1") : QStringLiteral("0"), useProxyKey);
    setPreference(view->useCustomURLChecked ? QStringLiteral("1") : QStringLiteral("0"), useCustomURLKey);
    setPreference(QString::number(view->selectedEditionTag), editionKey);
    setPreference(view->customURLText, customURLKey);
    setPreference(view->customAuthenticationURLText, customAuthenticationURLKey);
}

void ZRSearchEngineWOS::toggleUseProxyCheckBox(bool on)
{
    const auto view = wosSettingsView();
    if (!view)
        return;
    view->useProxyChecked = on;
    // Proxy and custom address exclude each other. Switching one on clears the other, while
    // switching it off leaves the other alone. The change stays in the view until
    // saveConfiguration() runs.
    if (!on)
        return;
    view->useCustomURLChecked = false;
    view->customURLFieldsEnabled = false;
}

void ZRSearchEngineWOS::toggleCustomURLCheckBox(bool on)
{
    const auto view = wosSettingsView();
    if (!view)
        return;
    view->useCustomURLChecked = on;
    // The address fields can be edited only while the option is on, so they follow it in both
    // directions.
    view->customURLFieldsEnabled = on;
    if (on)
        view->useProxyChecked = false;
}

std::shared_ptr<ZRSearchEnginePluginOperation> ZRSearchEngineWOS::newSearchOperation(
    const QString& query, const QVariantMap& settings, const std::weak_ptr<ZROperationObserver>& observer)
{
    auto operation = std::make_shared<ZRSearchEngineOperationWOS>(query, settings, operationDelegate(), observer);
    // Without this step the operation could not reach a session and its fetch would fail.
    // shared_from_this() requires the engine to be owned by a shared_ptr.
    operation->setSessionEngine(std::static_pointer_cast<ZRSearchEngineWOS>(shared_from_this()));
    return operation;
}
