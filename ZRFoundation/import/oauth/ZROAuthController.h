#pragma once

#include "ZRFoundation/import/oauth/ZROAuthSheet.h"
#include "platform/http/ZRHTTPClient.h"
#include "platform/http/ZROAuth1.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class ZROAuthController;

// How a token fetch ended: the answer's status, and whether it was a success.
struct ZROAuthTicket {
    bool didSucceed = false;
    int statusCode = 0;
};

class ZROauthControllerDelegate {
public:
    virtual ~ZROauthControllerDelegate() = default;
    // A request-token fetch ended: the token, or none and the error.
    virtual void OAuthControllerDidCompleteRequestForToken(
        ZROAuthController& controller, const std::optional<ZROAuth1Token>& requestToken, const ZRError& error)
    {
        static_cast<void>(controller);
        static_cast<void>(requestToken);
        static_cast<void>(error);
    }
};

// Three-legged OAuth 1.0a sign-in to an online service: a request token, the
// service's authorisation page in a browser (ZROAuthSheet), the redirect to
// the callback, the access token, kept in the secret store under the host
// application's identifier and the service-provider name.
//
// Every step runs on the main thread; token fetches run on a worker and
// report back there. Make it with std::make_shared.
class ZROAuthController : public ZROAuthSheetDelegate, public std::enable_shared_from_this<ZROAuthController> {
public:
    enum HTTPMethodCode : qint64 { HTTPMethodPOST = 0, HTTPMethodGET = 1 };

    ZROAuthController(QString consumerKey, QString consumerSecret, QString requestTokenURL,
        QString authorizeTokenURL, QString accessTokenURL, QUrl callbackURL, QString callbackURLPrefix,
        QString keychainServiceName, qint64 httpMethod);
    ~ZROAuthController() override;

    // 0 "POST", 1 "GET", any other code a null text.
    static QString httpMethodToString(qint64 code);

    // Starts a sign-in over the window (null: none); nothing while one is
    // under way.
    void authorizeWithAuthenticationSheetModalForWindow(QObject* window);
    // Shows the message first (through the message presenter), then signs in.
    void showWarningAndThenAuthorize(const QString& messageText, const QString& informativeText);
    // Forgets both tokens and deletes the stored one.
    void reset();
    void clearAccessToken();
    // Called after an access token was stored; nothing here.
    virtual void accessTokenReceived();

    virtual void requestTokenTicketDidFinishWithData(const ZROAuthTicket& ticket, const QByteArray& data);
    virtual void requestTokenTicketDidFailWithError(const ZROAuthTicket& ticket, const ZRError& error);
    virtual void accessTokenTicketDidFinishWithData(const ZROAuthTicket& ticket, const QByteArray& data);
    virtual void accessTokenTicketDidFailWithError(const ZROAuthTicket& ticket, const ZRError& error);

    void OAuthSheetDidAuthenticate(ZROAuthSheet& sheet, const ZROAuthParameters& parameters) override;
    void OAuthSheetFailedToAuthenticate(ZROAuthSheet& sheet, const ZRError& error) override;
    // The cancel key ended the page; nobody is told here.
    virtual void OAuthSheetWasCancelled();

    bool userIsAuthenticating() const;
    bool isAuthenticated() const { return false; }

    std::shared_ptr<ZROauthControllerDelegate> delegate() const { return m_delegate.lock(); }
    virtual void setDelegate(const std::weak_ptr<ZROauthControllerDelegate>& delegate) { m_delegate = delegate; }
    QString consumerKey() const;
    QString consumerSecret() const;
    QString requestTokenURL() const;
    QString authorizeTokenURL() const;
    QString accessTokenURL() const;
    QUrl callbackURL() const;
    QString callbackURLPrefix() const;
    QString keychainServiceName() const;
    QString httpMethod() const;
    std::optional<ZROAuth1Token> requestToken() const;
    void setRequestToken(const std::optional<ZROAuth1Token>& token);
    std::optional<ZROAuth1Token> accessToken() const;
    void setAccessToken(const std::optional<ZROAuth1Token>& token);
    std::shared_ptr<ZROAuthSheet> authenticationSheet() const;

    // The one application name under which tokens are stored, loaded and
    // deleted: the host application's identifier.
    static QString keychainApplicationName();

    // --- Hooks of the app layer and the tests

    // Makes the browser of each sign-in; by default the loopback one.
    using BrowserFactory = std::function<std::shared_ptr<ZROAuthBrowser>()>;
    static void setBrowserFactory(BrowserFactory factory);
    // Runs an alert made from the error modally.
    using ErrorAlertPresenter = std::function<void(const ZRError& error)>;
    static void setErrorAlertPresenter(ErrorAlertPresenter presenter);
    static void presentErrorAlert(const ZRError& error);
    // Shows a message with one "OK" button; `didEnd` runs when it is gone
    // (at once when no presenter is installed).
    using MessagePresenter = std::function<void(
        const QString& messageText, const QString& informativeText, std::function<void()> didEnd)>;
    static void setMessagePresenter(MessagePresenter presenter);
    static void presentMessage(
        const QString& messageText, const QString& informativeText, std::function<void()> didEnd = {});

protected:
    ZROAuth1Consumer consumer() const;
    // Sends the request on a worker; the answer (or the failure) comes back
    // on the main thread. A status outside 2xx is an answer whose ticket did
    // not succeed.
    void fetch(const ZRHTTPRequest& request,
        std::function<void(ZROAuthController& self, const ZROAuthTicket& ticket, const QByteArray& data)> finished,
        std::function<void(ZROAuthController& self, const ZROAuthTicket& ticket, const ZRError& error)> failed);
    // Lets go of the host window and the page's browser of a sign-in that
    // cannot go on.
    void abandonSignIn();
    // Exchanges the authorised request token (with its verifier) for the
    // access token at accessTokenURL with the method; the answer goes to
    // accessTokenTicketDidFinishWithData or accessTokenTicketDidFailWithError.
    void requestAccessToken(const ZROAuth1Token& authorizedToken, const QByteArray& method);

private:
    // fetch() with the token steps as the callbacks.
    void fetchToken(const ZRHTTPRequest& request,
        void (ZROAuthController::*finished)(const ZROAuthTicket&, const QByteArray&),
        void (ZROAuthController::*failed)(const ZROAuthTicket&, const ZRError&));
    void sheetDidEnd(int returnCode);

    mutable std::mutex m_mutex;
    std::weak_ptr<ZROauthControllerDelegate> m_delegate;
    const QString m_consumerKey;
    const QString m_consumerSecret;
    const QString m_requestTokenURL;
    const QString m_authorizeTokenURL;
    const QString m_accessTokenURL;
    // As configured; the browser of a sign-in may catch another address
    // (a loopback port), which is then the callback and its prefix.
    const QUrl m_configuredCallbackURL;
    const QString m_configuredCallbackURLPrefix;
    QUrl m_callbackURL;
    QString m_callbackURLPrefix;
    std::optional<ZROAuth1Token> m_requestToken;
    std::optional<ZROAuth1Token> m_accessToken;
    const QString m_keychainServiceName;
    std::shared_ptr<ZROAuthSheet> m_authenticationSheet;
    QObject* m_hostWindow = nullptr;
    bool m_hostWindowHeld = false;
    const QString m_httpMethod;
    // The browser of the sign-in under way, made before the request token so
    // that its callback address can be sent.
    std::shared_ptr<ZROAuthBrowser> m_browser;
};
