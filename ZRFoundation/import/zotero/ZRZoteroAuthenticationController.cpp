/*
 * Signs the user in to Zotero over OAuth 1.0a, leaving the protocol's common steps to
 * ZROAuthController and adding what Zotero needs. The configuration supplies the consumer
 * credentials and addresses, the sheet's callback supplies a verifier, and the exchange answer
 * supplies the access token along with the user's id and name. These go to one API client, which
 * the controller makes on first use, before the delegate hears of success. The client and the
 * cached Zotero token are shared under m_zoteroMutex. Failures handled here end in
 * failToAuthenticate, which logs, alerts and tells the delegate.
 */
#include "ZRFoundation/import/zotero/ZRZoteroAuthenticationController.h"

#include "ZRFoundation/files/web/ZRWebServiceConfiguration.h"
#include "ZRFoundation/import/ZRZoteroAPIClient.h"
#include "platform/core/ZRLog.h"
#include "platform/defaults/ZRUserDefaults.h"
#include "platform/http/ZRFormEncoding.h"
#include "platform/http/ZROAuth1Client.h"
#include "platform/secrets/ZRSecretStore.h"

#include <QCoreApplication>

namespace {

// Names under which the configuration is looked up. The consumer secret has none here: it comes
// from the environment or the secret store.
const QString consumerKeyKey = QStringLiteral("zotero_consumer_key");
const QString webHostKey = QStringLiteral("zotero_web_host");
const QString apiHostKey = QStringLiteral("zotero_api_host");
const QString callbackKey = QStringLiteral("zotero_callback");

} // namespace

// Missing credentials raise no error here: the key and the secret simply stay empty, while the
// addresses fall back to Zotero's public hosts and a loopback callback.
ZRZoteroConfiguration ZRZoteroConfiguration::current()
{
    ZRZoteroConfiguration configuration;
    configuration.consumerKey = zr::web::configuredValue(consumerKeyKey);
    configuration.consumerSecret = qEnvironmentVariable("TOMELY_ZOTERO_CONSUMER_SECRET");
    // The environment wins over the secret store. The stored secret is filed under the consumer
    // key, so without a key there is nothing to look up.
    if (configuration.consumerSecret.isEmpty() && !configuration.consumerKey.isEmpty()) {
        const auto stored
            = ZRSecretStore::defaultStore()->secret(zoteroConsumerSecretService, configuration.consumerKey);
        if (stored)
            configuration.consumerSecret = QString::fromUtf8(*stored);
    }
    configuration.webBaseURL
        = zr::web::serviceRootURL(zr::web::configuredValueOr(webHostKey, QStringLiteral("www.zotero.org")));
    configuration.apiBaseURL
        = zr::web::serviceRootURL(zr::web::configuredValueOr(apiHostKey, QStringLiteral("api.zotero.org")));
    configuration.callbackURL
        = QUrl(zr::web::configuredValueOr(callbackKey, QStringLiteral("http://127.0.0.1/zotero/callback")));
    return configuration;
}

std::shared_ptr<ZRZoteroAuthenticationController> ZRZoteroAuthenticationController::create(
    const std::weak_ptr<ZROauthControllerDelegate>& delegate, const ZRZoteroConfiguration& configuration)
{
    auto controller = std::make_shared<ZRZoteroAuthenticationController>(configuration);
    controller->setDelegate(delegate);
    // A new controller is signed out, whatever the secret store holds.
    controller->setAccessToken(std::nullopt);
    controller->client()->setAccessToken(std::nullopt);
    controller->client()->setAccessToken(controller->zoteroAccessToken());
    return controller;
}

// The three endpoints are resolved relative to the web base address, so its trailing slash
// matters: a base path of /x/ gives /x/oauth/request, but /x gives /oauth/request. GET is what the
// base class is given; the token exchange asks for POST itself.
ZRZoteroAuthenticationController::ZRZoteroAuthenticationController(const ZRZoteroConfiguration& configuration)
    : ZROAuthController(configuration.consumerKey, configuration.consumerSecret,
        configuration.webBaseURL.resolved(QUrl(QStringLiteral("oauth/request"))).toString(),
        configuration.webBaseURL.resolved(QUrl(QStringLiteral("oauth/authorize"))).toString(),
        configuration.webBaseURL.resolved(QUrl(QStringLiteral("oauth/access"))).toString(), configuration.callbackURL,
        configuration.callbackURL.toString(), keychainProvider, HTTPMethodGET)
    , m_configuration(configuration)
{ }

// Accepts only a living delegate that also implements the Zotero interface. Anything else, an
// empty pointer included, is ignored and the previous delegate stays, so this cannot be used to
// clear it.
void ZRZoteroAuthenticationController::setDelegate(const std::weak_ptr<ZROauthControllerDelegate>& delegate)
{
    const auto zotero = std::dynamic_pointer_cast<ZRZoteroAuthenticationControllerDelegate>(delegate.lock());
    if (!zotero)
        return;
    ZROAuthController::setDelegate(delegate);
}

std::shared_ptr<ZRZoteroAuthenticationControllerDelegate> ZRZoteroAuthenticationController::zoteroDelegate() const
{
    return std::dynamic_pointer_cast<ZRZoteroAuthenticationControllerDelegate>(delegate());
}

// Made under the lock, so that threads asking for the first time together get the same client, and
// with it the same user and token.
std::shared_ptr<ZRZoteroAPIClient> ZRZoteroAuthenticationController::client()
{
    const std::lock_guard lock(m_zoteroMutex);
    if (!m_client)
        m_client = ZRZoteroAPIClient::create(
            m_configuration.apiBaseURL, m_configuration.consumerKey, m_configuration.consumerSecret);
    return m_client;
}

// The cached token comes first. Without one, it is built from the base class's key and secret plus
// the verifier kept in the user defaults, then cached; with no base token either, the result is
// empty and nothing is cached.
std::optional<ZROAuth1Token> ZRZoteroAuthenticationController::zoteroAccessToken()
{
    const std::optional<ZROAuth1Token> base = accessToken();
    const std::lock_guard lock(m_zoteroMutex);
    if (!m_zoteroAccessToken && base) {
        ZROAuth1Token token{base->key, base->secret, {}};
        token.verifier = ZRUserDefaults::standardUserDefaults()->stringForKey(verifierDefaultsKey);
        m_zoteroAccessToken = token;
    }
    return m_zoteroAccessToken;
}

// Passing no token drops the cached one, so the next zoteroAccessToken() builds it again from the
// base token, if there is one.
void ZRZoteroAuthenticationController::setZoteroAccessToken(const std::optional<ZROAuth1Token>& token)
{
    const std::lock_guard lock(m_zoteroMutex);
    m_zoteroAccessToken = token;
}

void ZRZoteroAuthenticationController::requestTokenTicketDidFinishWithData(
    const ZROAuthTicket& ticket, const QByteArray& data)
{
    ZROAuthController::requestTokenTicketDidFinishWithData(ticket, data);
    if (const auto sheet = authenticationSheet())
        sheet->setShouldLoadCallbackURL(true);
}

// Pairs with an empty name or value are dropped, so callers see an empty value and a missing one
// alike: "userID=&username=ann" yields the username only.
ZROAuthParameters ZRZoteroAuthenticationController::exchangeAnswerPairs(const QByteArray& answer)
{
    ZROAuthParameters pairs;
    for (const auto& [name, value] : zr::http::formDecoded(answer))
        if (!name.isEmpty() && !value.isEmpty())
            pairs.insert(name, value);
    return pairs;
}

void ZRZoteroAuthenticationController::OAuthSheetDidAuthenticate(
    ZROAuthSheet& sheet, const ZROAuthParameters& parameters)
{
    static_cast<void>(sheet);
    // The request token's secret never left this program: the callback's
    // token must be the one asked for, and the secret is the kept one.
    const std::optional<ZROAuth1Token> asked = requestToken();
    const QString key = parameters.value(QStringLiteral("oauth_token"));
    // A callback that names no token is taken as answering the kept request. With "abc" asked for,
    // "abc" or nothing goes on, while "xyz" fails, as does a callback when no request token is
    // kept.
    if (!asked || (!key.isEmpty() && key != asked->key))
        return failToAuthenticate(ZRError(ZROAuthErrorDomain, 3,
            QCoreApplication::translate(
                "ZRZoteroAuthenticationController", "The sign-in page answered for another request.")));
    ZROAuth1Token token{asked->key, asked->secret, parameters.value(QStringLiteral("oauth_verifier"))};
    // Kept because zoteroAccessToken() reads the verifier back from the defaults when it rebuilds
    // the token.
    ZRUserDefaults::standardUserDefaults()->setString(token.verifier, verifierDefaultsKey);

    // Zotero takes the exchange as a POST.
    requestAccessToken(token, "POST");
}

void ZRZoteroAuthenticationController::accessTokenTicketDidFinishWithData(
    const ZROAuthTicket& ticket, const QByteArray& data)
{
    if (!ticket.didSucceed)
        return failToAuthenticate(ZRError(ZROAuthErrorDomain, 2,
            QCoreApplication::translate(
                "ZRZoteroAuthenticationController", "Zotero refused the access token (status %1).")
                .arg(ticket.statusCode)));
    const ZROAuthParameters pairs = exchangeAnswerPairs(data);
    const QString userID = pairs.value(QStringLiteral("userID"));
    const QString username = pairs.value(QStringLiteral("username"));
    ZROAuth1Token token{
        pairs.value(QStringLiteral("oauth_token")), pairs.value(QStringLiteral("oauth_token_secret")), {}};
    // An answer without a token becomes no token at all, which also clears the one the client
    // holds.
    const std::optional<ZROAuth1Token> newToken = token.isEmpty() ? std::nullopt : std::optional(token);
    const auto api = client();
    api->setUser(userID, username);
    api->setAccessToken(newToken);
    // All three are required: a token without the user's id and name still counts as a failed
    // sign-in.
    if (userID.isEmpty() || username.isEmpty() || !newToken) {
        // The answer holds the token and its secret: only its names are logged.
        ZRLogInfo(QStringLiteral("ERROR! Could not find userID and username from server response %1")
                      .arg(QStringList(pairs.keys()).join(QStringLiteral(", "))));
        return failToAuthenticate(ZRError(ZROAuthErrorDomain, 2,
            QCoreApplication::translate(
                "ZRZoteroAuthenticationController", "Zotero's answer named no user id and user name.")));
    }
    setAccessToken(newToken);
    // Needed besides the base token: zoteroAccessToken() prefers its cached value and would
    // otherwise go on returning one from an earlier sign-in.
    setZoteroAccessToken(newToken);
    ZROAuth1Client::storeToken(*newToken, keychainApplicationName(), keychainServiceName());
    accessTokenReceived();
    if (!newToken->verifier.isEmpty()) {
        ZRUserDefaults::standardUserDefaults()->setString(newToken->verifier, verifierDefaultsKey);
        ZRUserDefaults::standardUserDefaults()->synchronize();
    }
    // Told last, once the client has its user and token and the token is stored, so the delegate
    // can start using the client from within this call.
    if (const auto listener = zoteroDelegate())
        listener->zoteroAuthenticationControllerDidAuthenticate(newToken);
}

void ZRZoteroAuthenticationController::accessTokenTicketDidFailWithError(
    const ZROAuthTicket& ticket, const ZRError& error)
{
    static_cast<void>(ticket);
    failToAuthenticate(error);
}

// The common end of a failed sign-in. The delegate is told after the alert has been asked for, and
// may be gone by then.
void ZRZoteroAuthenticationController::failToAuthenticate(const ZRError& error)
{
    ZRLogError(QStringLiteral("ERROR! Failed to authenticate: %1").arg(error.debugDescription()));
    presentErrorAlert(error);
    if (const auto listener = zoteroDelegate())
        listener->zoteroAuthenticationControllerDidFailToAuthenticate(error);
}

void ZRZoteroAuthenticationController::OAuthSheetFailedToAuthenticate(ZROAuthSheet& sheet, const ZRError& error)
{
    static_cast<void>(sheet);
    failToAuthenticate(error);
}

// Bypasses failToAuthenticate, so a cancelled sign-in shows no alert and logs no error; the
// delegate learns of it through a call of its own.
void ZRZoteroAuthenticationController::OAuthSheetWasCancelled()
{
    if (const auto listener = zoteroDelegate())
        listener->zoteroAuthenticationControllerWasCancelled();
}
