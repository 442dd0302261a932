/*
 * Builds signed requests for one service and keeps its token in the secret store.
 * requestWithMethod() places the parameters, then signs with the current access token. The token
 * is the one member that changes, and m_mutex guards it, so requests may be built on one thread
 * while another sets the token. Loading from the store does not set the token of a client: the
 * static functions only read and write the store, and the caller passes the result to
 * setAccessToken().
 */
#include "platform/http/ZROAuth1Client.h"

#include "platform/http/ZRFormEncoding.h"
#include "platform/secrets/ZRSecretStore.h"

ZROAuth1Client::ZROAuth1Client(QUrl baseURL, ZROAuth1Consumer consumer)
    : m_baseURL(std::move(baseURL))
    , m_consumer(std::move(consumer))
{ }

ZROAuth1Client::~ZROAuth1Client() = default;

std::optional<ZROAuth1Token> ZROAuth1Client::accessToken() const
{
    std::lock_guard lock(m_mutex);
    return m_accessToken;
}

void ZROAuth1Client::setAccessToken(const std::optional<ZROAuth1Token>& token)
{
    std::lock_guard lock(m_mutex);
    m_accessToken = token;
}

ZRHTTPRequest ZROAuth1Client::requestWithMethod(const QByteArray& method, const QString& path,
    const QMap<QString, QString>& parameters) const
{
    // Resolved as a relative reference: with the base path "/api/1/", "items" gives
    // "/api/1/items", but with "/api/1" it gives "/api/items". A path that starts with "/"
    // replaces the base path.
    QUrl url = m_baseURL.resolved(QUrl(path));
    ZRHTTPRequest request(url);
    request.method = method.toUpper();
    QList<zr::http::FormField> fields;
    // The map yields its keys sorted, and each name once.
    for (auto it = parameters.constBegin(); it != parameters.constEnd(); ++it)
        fields.append({it.key(), it.value()});
    const bool inQuery = request.method == "GET" || request.method == "HEAD" || request.method == "DELETE";
    if (inQuery) {
        request.url = zr::http::withFormQuery(url, fields);
    } else if (!fields.isEmpty()) {
        request.setHeader("Content-Type", "application/x-www-form-urlencoded");
        request.body = zr::http::formEncoded(fields);
    }
    // Comes last, because the signature covers the method, the query and the form body set above.
    zr::oauth1::sign(request, m_consumer, accessToken());
    return request;
}

std::optional<ZROAuth1Token> ZROAuth1Client::tokenFromSecretStore(const QString& applicationName,
    const QString& providerName)
{
    const std::optional<QByteArray> stored = ZRSecretStore::defaultStore()->secret(applicationName, providerName);
    if (!stored)
        return std::nullopt;
    // A stored text without a token key counts as no token, just like a missing entry.
    return zr::oauth1::tokenFromResponseBody(*stored);
}

bool ZROAuth1Client::storeToken(const ZROAuth1Token& token, const QString& applicationName,
    const QString& providerName)
{
    // The same form tokenFromResponseBody() reads back. The verifier is not kept, as it serves
    // only while a sign-in is under way.
    const QByteArray form = zr::http::formEncoded(
        {{QStringLiteral("oauth_token"), token.key}, {QStringLiteral("oauth_token_secret"), token.secret}});
    return ZRSecretStore::defaultStore()->setSecret(
        applicationName, providerName, form, QStringLiteral("%1 (%2)").arg(providerName, applicationName));
}

bool ZROAuth1Client::removeTokenFromSecretStore(const QString& applicationName, const QString& providerName)
{
    return ZRSecretStore::defaultStore()->removeSecret(applicationName, providerName);
}
