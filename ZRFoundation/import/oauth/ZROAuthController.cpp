/*
 * Runs an OAuth 1 sign-in in three steps: it fetches a request token, shows the authorisation page
 * in a sheet, and trades the token with its verifier for an access token kept in the secret store.
 * Each HTTP exchange runs on a global queue and comes back to the main queue, where a finished or
 * failed handler decides the next step. A held-window flag admits one sign-in at a time, and
 * abandonSignIn releases it. Getters and setters lock the fields themselves, so they are called
 * outside the locked blocks.
 */
#include "ZRFoundation/import/oauth/ZROAuthController.h"

#include "ZRFoundation/foundation/ZRBundle.h"
#include "ZRFoundation/import/oauth/ZRLoopbackOAuthBrowser.h"
#include "platform/core/ZRLog.h"
#include "platform/dispatch/PerformBlock.h"
#include "platform/dispatch/ZRMainThread.h"
#include "platform/http/ZRFormEncoding.h"
#include "platform/http/ZROAuth1Client.h"

namespace {

// A token answer is a short form text.
constexpr qint64 maximumTokenAnswerSize = 64 * 1024;

// Guards the process-wide hooks, which are shared by all controllers; the controllers' own fields
// have a separate mutex.
std::mutex hooksMutex;
struct Hooks {
    ZROAuthController::BrowserFactory browserFactory;
    ZROAuthController::ErrorAlertPresenter errorAlertPresenter;
    ZROAuthController::MessagePresenter messagePresenter;
};
// Built on first use, so a hook can be installed even while other static objects are still being
// initialised.
Hooks& hooks()
{
    static Hooks installed;
    return installed;
}

// Returns a copy, so the lock is released before the caller runs the hook. A presenter may
// therefore install another hook without deadlocking on this non-recursive mutex.
template <class T> T hook(T Hooks::*member)
{
    const std::lock_guard lock(hooksMutex);
    return hooks().*member;
}

template <class T> void setHook(T Hooks::*member, T value)
{
    const std::lock_guard lock(hooksMutex);
    hooks().*member = std::move(value);
}

} // namespace

// Members are initialised in declaration order, so the two configured copies must be declared
// ahead of m_callbackURL and m_callbackURLPrefix, whose initialisers move the parameters away.
ZROAuthController::ZROAuthController(QString consumerKey, QString consumerSecret, QString requestTokenURL,
    QString authorizeTokenURL, QString accessTokenURL, QUrl callbackURL, QString callbackURLPrefix,
    QString keychainServiceName, qint64 httpMethod)
    : m_consumerKey(std::move(consumerKey))
    , m_consumerSecret(std::move(consumerSecret))
    , m_requestTokenURL(std::move(requestTokenURL))
    , m_authorizeTokenURL(std::move(authorizeTokenURL))
    , m_accessTokenURL(std::move(accessTokenURL))
    , m_configuredCallbackURL(callbackURL)
    , m_configuredCallbackURLPrefix(callbackURLPrefix)
    , m_callbackURL(std::move(callbackURL))
    , m_callbackURLPrefix(std::move(callbackURLPrefix))
    , m_keychainServiceName(std::move(keychainServiceName))
    , m_httpMethod(httpMethodToString(httpMethod))
{
    // Picks up the token of an earlier sign-in. The member is read here because the parameter has
    // already been moved from.
    m_accessToken = ZROAuth1Client::tokenFromSecretStore(keychainApplicationName(), m_keychainServiceName);
}

ZROAuthController::~ZROAuthController()
{
    // The sheet is shared and can outlive the controller, so it must stop reporting to it.
    if (m_authenticationSheet)
        m_authenticationSheet->setDelegate({});
}

QString ZROAuthController::httpMethodToString(qint64 code)
{
    // An unknown code gives a null string, which becomes an empty request method later on.
    switch (code) {
    case HTTPMethodPOST:
        return QStringLiteral("POST");
    case HTTPMethodGET:
        return QStringLiteral("GET");
    default:
        return {};
    }
}

QString ZROAuthController::keychainApplicationName()
{
    // The bundle identifier is half of the key under which the token is loaded, stored and
    // removed. A different result here would leave earlier stored tokens unfound.
    const auto host = ZRBundle::appBundle();
    return (host ? host : ZRBundle::mainBundle())->bundleIdentifier();
}

// --- Hooks

void ZROAuthController::setBrowserFactory(BrowserFactory factory)
{
    setHook(&Hooks::browserFactory, std::move(factory));
}

void ZROAuthController::setErrorAlertPresenter(ErrorAlertPresenter presenter)
{
    setHook(&Hooks::errorAlertPresenter, std::move(presenter));
}

void ZROAuthController::presentErrorAlert(const ZRError& error)
{
    // With no presenter installed the error is dropped without a sign.
    if (const auto presenter = hook(&Hooks::errorAlertPresenter))
        presenter(error);
}

void ZROAuthController::setMessagePresenter(MessagePresenter presenter)
{
    setHook(&Hooks::messagePresenter, std::move(presenter));
}

void ZROAuthController::presentMessage(
    const QString& messageText, const QString& informativeText, std::function<void()> didEnd)
{
    // The presenter takes over didEnd and has to call it, or whatever waits for the message never
    // continues.
    if (const auto presenter = hook(&Hooks::messagePresenter))
        return presenter(messageText, informativeText, std::move(didEnd));
    // Without a presenter the message counts as dismissed at once, so a sign-in waiting behind it
    // still starts.
    if (didEnd)
        didEnd();
}

// --- Fields

#define ZR_LOCKED_GETTER(type, name, member)                                                                     \
    type ZROAuthController::name() const                                                                         \
    {                                                                                                            \
        const std::lock_guard lock(m_mutex);                                                                     \
        return member;                                                                                           \
    }

// Each getter returns a copy made under the lock, so the value stays valid while another thread
// replaces the field.
ZR_LOCKED_GETTER(QString, consumerKey, m_consumerKey)
ZR_LOCKED_GETTER(QString, consumerSecret, m_consumerSecret)
ZR_LOCKED_GETTER(QString, requestTokenURL, m_requestTokenURL)
ZR_LOCKED_GETTER(QString, authorizeTokenURL, m_authorizeTokenURL)
ZR_LOCKED_GETTER(QString, accessTokenURL, m_accessTokenURL)
ZR_LOCKED_GETTER(QUrl, callbackURL, m_callbackURL)
ZR_LOCKED_GETTER(QString, callbackURLPrefix, m_callbackURLPrefix)
ZR_LOCKED_GETTER(QString, keychainServiceName, m_keychainServiceName)
ZR_LOCKED_GETTER(QString, httpMethod, m_httpMethod)
ZR_LOCKED_GETTER(std::optional<ZROAuth1Token>, requestToken, m_requestToken)
ZR_LOCKED_GETTER(std::optional<ZROAuth1Token>, accessToken, m_accessToken)
ZR_LOCKED_GETTER(std::shared_ptr<ZROAuthSheet>, authenticationSheet, m_authenticationSheet)
ZR_LOCKED_GETTER(bool, userIsAuthenticating, m_hostWindowHeld)

#undef ZR_LOCKED_GETTER

void ZROAuthController::setRequestToken(const std::optional<ZROAuth1Token>& token)
{
    const std::lock_guard lock(m_mutex);
    m_requestToken = token;
}

void ZROAuthController::setAccessToken(const std::optional<ZROAuth1Token>& token)
{
    const std::lock_guard lock(m_mutex);
    m_accessToken = token;
}

ZROAuth1Consumer ZROAuthController::consumer() const
{
    return {m_consumerKey, m_consumerSecret};
}

// --- Signing in

void ZROAuthController::authorizeWithAuthenticationSheetModalForWindow(QObject* window)
{
    ZR_REQUIRE_MAIN_THREAD();
    {
        const std::lock_guard lock(m_mutex);
        // A second call during a sign-in is ignored, and the delegate is not told.
        if (m_hostWindowHeld)
            return;
        m_hostWindowHeld = true;
        m_hostWindow = window;
        // An earlier sign-in may have put the address its browser caught into these fields, so
        // each one starts again from the configured values.
        m_callbackURL = m_configuredCallbackURL;
        m_callbackURLPrefix = m_configuredCallbackURLPrefix;
    }

    const BrowserFactory factory = hook(&Hooks::browserFactory);
    m_browser = factory ? factory() : ZRLoopbackOAuthBrowser::create();
    QUrl callback = callbackURL();
    // An empty callback skips the preparation, and the request then carries no oauth_callback.
    if (!callback.isEmpty()) {
        ZRError error;
        // Must come before the request is signed, because the address the browser will really
        // catch is sent in it.
        const QUrl caught = m_browser->prepareCallback(callback, &error);
        if (caught.isEmpty()) {
            // No way back from the browser: this sign-in cannot start, and
            // the token kept from an earlier one stays.
            abandonSignIn();
            if (const auto listener = delegate())
                listener->OAuthControllerDidCompleteRequestForToken(*this, std::nullopt, error);
            return;
        }
        // If the configured callback names no port and the browser answers with port 49152, say,
        // both fields take the address with 49152. The sheet then gets that full address as its
        // prefix.
        if (caught != callback) {
            const std::lock_guard lock(m_mutex);
            m_callbackURL = caught;
            m_callbackURLPrefix = caught.toString(QUrl::FullyEncoded);
        }
        callback = caught;
    }

    ZRHTTPRequest request{QUrl(requestTokenURL())};
    request.method = httpMethod().toUtf8();
    request.maximumBodySize = maximumTokenAnswerSize;
    QList<zr::oauth1::Parameter> extra;
    if (!callback.isEmpty())
        extra.append({QStringLiteral("oauth_callback"), callback.toString(QUrl::FullyEncoded)});
    // No token exists yet, so the consumer alone signs; the callback is handed to the signing as
    // an extra parameter.
    zr::oauth1::sign(request, consumer(), std::nullopt, extra);
    fetchToken(request, &ZROAuthController::requestTokenTicketDidFinishWithData,
        &ZROAuthController::requestTokenTicketDidFailWithError);
}

void ZROAuthController::showWarningAndThenAuthorize(const QString& messageText, const QString& informativeText)
{
    // Only an early exit: the sign-in checks again when the message ends, since another may have
    // begun meanwhile.
    if (userIsAuthenticating())
        return;
    const std::weak_ptr<ZROAuthController> weak = weak_from_this();
    zr::performAsynchronousBlockInMainQueue([weak, messageText, informativeText] {
        presentMessage(messageText, informativeText, [weak] {
            if (const auto self = weak.lock())
                self->authorizeWithAuthenticationSheetModalForWindow(nullptr);
        });
    });
}

void ZROAuthController::fetch(const ZRHTTPRequest& request,
    std::function<void(ZROAuthController& self, const ZROAuthTicket& ticket, const QByteArray& data)> finished,
    std::function<void(ZROAuthController& self, const ZROAuthTicket& ticket, const ZRError& error)> failed)
{
    // Held weakly, so a transfer under way does not keep the controller alive. If it is gone when
    // the answer arrives, neither handler runs.
    const std::weak_ptr<ZROAuthController> weak = weak_from_this();
    ZRDispatchQueue::global().async([weak, request, finished = std::move(finished), failed = std::move(failed)] {
        const ZRHTTPResult result = zr::http::send(request);
        zr::performAsynchronousBlockInMainQueue([weak, result, finished, failed] {
            const auto self = weak.lock();
            if (!self)
                return;
            ZROAuthTicket ticket;
            ticket.statusCode = result.hasResponse ? result.response.statusCode() : 0;
            // An answer with status 401 and no transport error still goes to the finished handler,
            // with didSucceed false, so those handlers must check the ticket. The failed handler
            // is for transfers that ended in an error.
            ticket.didSucceed = result.error.isNull() && result.response.isSuccessful();
            if (!result.error.isNull())
                failed(*self, ticket, result.error);
            else
                finished(*self, ticket, result.data);
        });
    });
}

void ZROAuthController::fetchToken(const ZRHTTPRequest& request,
    void (ZROAuthController::*finished)(const ZROAuthTicket&, const QByteArray&),
    void (ZROAuthController::*failed)(const ZROAuthTicket&, const ZRError&))
{
    // Wraps the member functions for fetch, which holds a strong reference to the controller while
    // either one runs.
    fetch(
        request,
        [finished](ZROAuthController& self, const ZROAuthTicket& ticket, const QByteArray& data) {
            (self.*finished)(ticket, data);
        },
        [failed](ZROAuthController& self, const ZROAuthTicket& ticket, const ZRError& error) {
            (self.*failed)(ticket, error);
        });
}

// Frees the controller for the next sign-in. Calling it again is harmless: the browser was moved
// out the first time, so there is nothing left to close.
void ZROAuthController::abandonSignIn()
{
    std::shared_ptr<ZROAuthBrowser> browser;
    {
        const std::lock_guard lock(m_mutex);
        m_hostWindowHeld = false;
        m_hostWindow = nullptr;
        browser = std::move(m_browser);
    }
    // Closed outside the lock, so anything the browser calls back may use the locking accessors.
    if (browser)
        browser->close();
}

void ZROAuthController::requestTokenTicketDidFinishWithData(const ZROAuthTicket& ticket, const QByteArray& data)
{
    std::optional<ZROAuth1Token> token;
    if (ticket.didSucceed)
        token = zr::oauth1::tokenFromResponseBody(data);
    // Stored even when there is none, so a token from an earlier attempt cannot be authorised by
    // mistake.
    setRequestToken(token);
    if (!token) {
        // Without a request token there is no page to show; the next sign-in
        // must be able to start.
        abandonSignIn();
        if (const auto listener = delegate())
            listener->OAuthControllerDidCompleteRequestForToken(*this, std::nullopt,
                ZRError(ZROAuthErrorDomain, 2,
                    QStringLiteral("The service gave no request token (status %1).").arg(ticket.statusCode)));
        return;
    }

    auto sheet = std::make_shared<ZROAuthSheet>(m_browser);
    // shared_from_this requires the controller to be owned by a shared_ptr.
    sheet->setDelegate(std::dynamic_pointer_cast<ZROAuthSheetDelegate>(shared_from_this()));
    sheet->setCallbackURLPrefix(callbackURLPrefix());
    QObject* window = nullptr;
    {
        const std::lock_guard lock(m_mutex);
        // Set before the sheet begins, so that sheetDidEnd finds it to clear even if the sheet
        // ends at once.
        m_authenticationSheet = sheet;
        window = m_hostWindow;
    }
    // Only the request token's key and the callback: its secret stays here.
    const QUrl address = zr::http::withFormQuery(QUrl(authorizeTokenURL(), QUrl::StrictMode),
        {{QStringLiteral("oauth_token"), token->key}, {QStringLiteral("oauth_callback"), callbackURLPrefix()}});
    const std::weak_ptr<ZROAuthController> weak = weak_from_this();
    // The end handler is in place before the page is loaded.
    sheet->beginSheet(window, [weak](int returnCode) {
        if (const auto self = weak.lock())
            self->sheetDidEnd(returnCode);
    });
    sheet->loadURL(address);
    if (const auto listener = delegate())
        listener->OAuthControllerDidCompleteRequestForToken(*this, token, ZRError());
}

void ZROAuthController::requestTokenTicketDidFailWithError(const ZROAuthTicket& ticket, const ZRError& error)
{
    // A ticket from fetch that reaches this handler has didSucceed false, so the reset runs and
    // the stored access token goes too, unlike when the callback cannot be prepared.
    if (!ticket.didSucceed)
        reset();
    // Released before the delegate hears of it, so the delegate may start a new sign-in from its
    // callback.
    abandonSignIn();
    if (const auto listener = delegate())
        listener->OAuthControllerDidCompleteRequestForToken(*this, std::nullopt, error);
}

void ZROAuthController::sheetDidEnd(int returnCode)
{
    {
        // With the browser dropped here, abandonSignIn finds none to close and only releases the
        // host window.
        const std::lock_guard lock(m_mutex);
        m_authenticationSheet.reset();
        m_browser.reset();
    }
    abandonSignIn();
    // Return code 0 means the sheet was cancelled; other codes need nothing more here.
    if (returnCode == 0)
        OAuthSheetWasCancelled();
}

void ZROAuthController::OAuthSheetWasCancelled() { }

void ZROAuthController::OAuthSheetDidAuthenticate(ZROAuthSheet& sheet, const ZROAuthParameters& parameters)
{
    static_cast<void>(parameters);
    std::optional<ZROAuth1Token> token = requestToken();
    if (!token)
        return;
    // The verifier comes from what the sheet received, and it travels in the token so that signing
    // the next request can use it.
    token->verifier = sheet.receivedParameters().value(QStringLiteral("oauth_verifier"));
    setRequestToken(token);
    requestAccessToken(*token, httpMethod().toUtf8());
}

void ZROAuthController::requestAccessToken(const ZROAuth1Token& authorizedToken, const QByteArray& method)
{
    ZRHTTPRequest request{QUrl(accessTokenURL())};
    request.method = method;
    request.maximumBodySize = maximumTokenAnswerSize;
    // Signed with the consumer and the authorised request token together, unlike the first
    // request.
    zr::oauth1::sign(request, consumer(), authorizedToken);
    fetchToken(request, &ZROAuthController::accessTokenTicketDidFinishWithData,
        &ZROAuthController::accessTokenTicketDidFailWithError);
}

void ZROAuthController::accessTokenTicketDidFinishWithData(const ZROAuthTicket& ticket, const QByteArray& data)
{
    const std::optional<ZROAuth1Token> token
        = ticket.didSucceed ? zr::oauth1::tokenFromResponseBody(data) : std::nullopt;
    // A refused exchange clears the access token in memory but leaves the secret store alone; only
    // a transport error goes through reset.
    setAccessToken(token);
    if (!token)
        return;
    // Stored first, so accessTokenReceived runs with the token both in memory and in the secret
    // store.
    ZROAuth1Client::storeToken(*token, keychainApplicationName(), keychainServiceName());
    accessTokenReceived();
}

void ZROAuthController::accessTokenTicketDidFailWithError(const ZROAuthTicket& ticket, const ZRError& error)
{
    ZRLogError(QStringLiteral("Access token ticket %1 failed with error %2")
            .arg(QStringLiteral("(status %1)").arg(ticket.statusCode), error.debugDescription()));
    reset();
}

void ZROAuthController::OAuthSheetFailedToAuthenticate(ZROAuthSheet& sheet, const ZRError& error)
{
    static_cast<void>(sheet);
    // Only shows the error; the sign-in itself is released when the sheet ends.
    presentErrorAlert(error);
}

void ZROAuthController::accessTokenReceived() { }

// Forgets both tokens, in memory and in the secret store; it does not release a sign-in under way.
void ZROAuthController::reset()
{
    setRequestToken(std::nullopt);
    clearAccessToken();
    setAccessToken(std::nullopt);
}

void ZROAuthController::clearAccessToken()
{
    // Uses the same application and service names as storing does, so it removes exactly that
    // entry.
    ZROAuth1Client::removeTokenFromSecretStore(keychainApplicationName(), keychainServiceName());
    setAccessToken(std::nullopt);
}
