#pragma once

#include "ZRFoundation/import/oauth/ZROAuthController.h"

#include <memory>
#include <optional>

class ZRZoteroAPIClient;

// Where the Zotero sign-in and API are, and the application's consumer
// credentials, all from configuration (zr::web::configuredValue): the keys
// "zotero_consumer_key", "zotero_web_host", "zotero_api_host",
// "zotero_callback"; the consumer secret from the environment variable
// TOMELY_ZOTERO_CONSUMER_SECRET or the secret store (service
// zoteroConsumerSecretService, account the consumer key), never from the
// user defaults. The hosts have the public service as default; the
// credentials have none.
struct ZRZoteroConfiguration {
    QString consumerKey;
    QString consumerSecret;
    // "https://<web host>/" and "https://<api host>/" unless the configured
    // host names its own scheme (a local test server).
    QUrl webBaseURL;
    QUrl apiBaseURL;
    // Only its path counts: the redirect comes back to 127.0.0.1.
    QUrl callbackURL;

    bool hasCredentials() const { return !consumerKey.isEmpty() && !consumerSecret.isEmpty(); }
    static ZRZoteroConfiguration current();

    static inline const QString zoteroConsumerSecretService = QStringLiteral("com.halvorsek.tomely.zotero-consumer");
};

class ZRZoteroAuthenticationControllerDelegate : public ZROauthControllerDelegate {
public:
    virtual void zoteroAuthenticationControllerDidAuthenticate(const std::optional<ZROAuth1Token>& token) = 0;
    // The sign-in failed: the error says why.
    virtual void zoteroAuthenticationControllerDidFailToAuthenticate(const ZRError& error) = 0;
    // The user closed the waiting page with Cancel.
    virtual void zoteroAuthenticationControllerWasCancelled() = 0;
};

// The Zotero sign-in: the OAuth controller with Zotero's addresses, the
// access-token exchange that also yields the user's id and name, and the
// Zotero API client it signs in. A new controller is always signed out.
class ZRZoteroAuthenticationController : public ZROAuthController {
public:
    // The service-provider name under which the access token is kept.
    static inline const QString keychainProvider = QStringLiteral("zotero.org");
    static inline const QString verifierDefaultsKey = QStringLiteral("zotero-oauth-verifier");

    // Make it with create(): it needs its shared pointer from the start.
    static std::shared_ptr<ZRZoteroAuthenticationController> create(
        const std::weak_ptr<ZROauthControllerDelegate>& delegate,
        const ZRZoteroConfiguration& configuration = ZRZoteroConfiguration::current());
    explicit ZRZoteroAuthenticationController(const ZRZoteroConfiguration& configuration);

    // Only a Zotero delegate is taken; any other leaves the delegate as it was.
    void setDelegate(const std::weak_ptr<ZROauthControllerDelegate>& delegate) override;
    std::shared_ptr<ZRZoteroAuthenticationControllerDelegate> zoteroDelegate() const;

    void requestTokenTicketDidFinishWithData(const ZROAuthTicket& ticket, const QByteArray& data) override;
    // Checks the callback's token against the one asked for, then exchanges
    // it through the base; the answer also names the user's id and name.
    void OAuthSheetDidAuthenticate(ZROAuthSheet& sheet, const ZROAuthParameters& parameters) override;
    void accessTokenTicketDidFinishWithData(const ZROAuthTicket& ticket, const QByteArray& data) override;
    void accessTokenTicketDidFailWithError(const ZROAuthTicket& ticket, const ZRError& error) override;
    void OAuthSheetFailedToAuthenticate(ZROAuthSheet& sheet, const ZRError& error) override;
    void OAuthSheetWasCancelled() override;

    // Made from accessToken with the stored verifier when none is kept.
    std::optional<ZROAuth1Token> zoteroAccessToken();
    void setZoteroAccessToken(const std::optional<ZROAuth1Token>& token);
    std::shared_ptr<ZRZoteroAPIClient> client();

    // The name-value pairs of an exchange answer: its form fields whose name
    // and value are both present; a later name replaces an earlier one.
    static ZROAuthParameters exchangeAnswerPairs(const QByteArray& answer);

private:
    void failToAuthenticate(const ZRError& error);

    const ZRZoteroConfiguration m_configuration;
    std::mutex m_zoteroMutex;
    std::optional<ZROAuth1Token> m_zoteroAccessToken;
    std::shared_ptr<ZRZoteroAPIClient> m_client;
};
