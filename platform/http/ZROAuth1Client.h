#pragma once

#include "platform/http/ZRHTTPClient.h"
#include "platform/http/ZROAuth1.h"

#include <QMap>
#include <QString>
#include <QUrl>

#include <mutex>
#include <optional>

// An HTTP client of one service signed with OAuth 1.0a: a base address, the
// application's consumer credentials and, once the user signed in, an access
// token. Requests are built relative to the base address and signed with the
// token.
//
// Tokens live in the secret store, under the application's name as service
// and the service provider's name as account; never in the clear elsewhere.
class ZROAuth1Client {
public:
    ZROAuth1Client(QUrl baseURL, ZROAuth1Consumer consumer);
    virtual ~ZROAuth1Client();
    ZROAuth1Client(const ZROAuth1Client&) = delete;
    ZROAuth1Client& operator=(const ZROAuth1Client&) = delete;

    const QUrl& baseURL() const { return m_baseURL; }
    std::optional<ZROAuth1Token> accessToken() const;
    void setAccessToken(const std::optional<ZROAuth1Token>& token);

    // A request for `path` resolved against the base address. For GET (and
    // HEAD, DELETE) the parameters are added to the address's query, sorted by
    // name; otherwise they form a form-encoded body. The request is signed
    // with the access token (without one, with the consumer alone).
    ZRHTTPRequest requestWithMethod(const QByteArray& method, const QString& path,
        const QMap<QString, QString>& parameters = {}) const;

    // The token kept for the application and provider; none when there is none.
    static std::optional<ZROAuth1Token> tokenFromSecretStore(const QString& applicationName,
        const QString& providerName);
    static bool storeToken(const ZROAuth1Token& token, const QString& applicationName, const QString& providerName);
    static bool removeTokenFromSecretStore(const QString& applicationName, const QString& providerName);

private:
    const QUrl m_baseURL;
    const ZROAuth1Consumer m_consumer;
    mutable std::mutex m_mutex;
    std::optional<ZROAuth1Token> m_accessToken;
};
